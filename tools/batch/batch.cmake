# The batch library: extracts and JSON lines in, flat tables, diagnostics
# and summaries out. The command line links it; so do the tests and the
# batch benchmark.
find_package(ZLIB REQUIRED)
file(GLOB VN_BATCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/batch/*.cpp)
list(FILTER VN_BATCH_SOURCES EXCLUDE REGEX "_bench\\.cpp$")
add_library(vn_batch STATIC ${VN_BATCH_SOURCES})
target_link_libraries(vn_batch PUBLIC vn_core ZLIB::ZLIB Threads::Threads)
target_compile_options(vn_batch PRIVATE ${VN_WARNINGS})

target_link_libraries(varnel PRIVATE vn_batch)
if(TARGET vn_tests)
  target_link_libraries(vn_tests PRIVATE vn_batch)
endif()

if(VN_BUILD_BENCH AND NOT VN_SANITIZE AND benchmark_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/tools/batch/batch_bench.cpp)
  add_executable(vn_batch_bench ${CMAKE_SOURCE_DIR}/tools/batch/batch_bench.cpp)
  target_link_libraries(vn_batch_bench PRIVATE vn_batch benchmark::benchmark Threads::Threads)
  target_compile_definitions(vn_batch_bench PRIVATE VN_SAMPLE_DATA_DIR="${VN_SAMPLE_DATA_DIR}/")
  add_dependencies(vn_batch_bench vn_sample_data)
  set_target_properties(vn_batch_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
