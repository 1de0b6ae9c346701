# varnel serve: the grouping service and its page, the program varnel-serve.
# Included from the top-level CMakeLists.txt after the varnel target.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)

set(VN_SERVE_DIR ${CMAKE_SOURCE_DIR}/tools/serve)
set(VN_PAGE_FILES ${VN_SERVE_DIR}/page/index.html ${VN_SERVE_DIR}/page/page.css ${VN_SERVE_DIR}/page/page.js)
set(VN_PAGE_ASSETS ${CMAKE_BINARY_DIR}/generated/pageassets.cpp)
add_custom_command(OUTPUT ${VN_PAGE_ASSETS}
  COMMAND ${CMAKE_COMMAND} -DOUT=${VN_PAGE_ASSETS} -DPAGE_DIR=${VN_SERVE_DIR}/page -P ${VN_SERVE_DIR}/embed.cmake
  DEPENDS ${VN_PAGE_FILES} ${VN_SERVE_DIR}/embed.cmake
  COMMENT "Building the page into varnel"
  VERBATIM)

add_library(vn_serve STATIC
  ${VN_SERVE_DIR}/endpoints.cpp
  ${VN_SERVE_DIR}/grouper.cpp
  ${VN_SERVE_DIR}/listen.cpp
  ${VN_SERVE_DIR}/server.cpp
  ${VN_SERVE_DIR}/zip.cpp
  ${CMAKE_SOURCE_DIR}/tools/tablekeyoption.cpp  # the key of a preparation; also in varnel's own sources
  ${VN_PAGE_ASSETS})
target_link_libraries(vn_serve PUBLIC vn_core vn_batch PRIVATE PkgConfig::VN_HTTPLIB OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Threads::Threads)
target_compile_options(vn_serve PRIVATE ${VN_WARNINGS})

# The service is a program of its own, varnel-serve, which `varnel serve`
# runs in its place: the HTTP library loads the TLS and compression
# libraries, which every start of `varnel` would otherwise pay for. It lies
# beside varnel in the build tree and in <libexecdir>/vn_2122 once installed
# (cmake/package.cmake); varnel knows that folder relative to its own.
add_executable(varnel-serve ${VN_SERVE_DIR}/serve_main.cpp ${VN_SERVE_DIR}/cmd_serve.cpp
  ${CMAKE_SOURCE_DIR}/tools/program.cpp)
target_link_libraries(varnel-serve PRIVATE vn_serve Threads::Threads)
target_compile_options(varnel-serve PRIVATE ${VN_WARNINGS})
set_target_properties(varnel-serve PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(varnel varnel-serve)
file(RELATIVE_PATH VN_SERVE_PROGRAM_DIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vn_2122)
target_compile_definitions(varnel PRIVATE VN_SERVE_PROGRAM_DIR="${VN_SERVE_PROGRAM_DIR}")

if(VN_BUILD_TESTS)
  add_executable(vn_serve_tests
    ${CMAKE_SOURCE_DIR}/tests/serve/serve_http_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/serve/serve_batch_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/serve/serve_listen_test.cpp)
  target_include_directories(vn_serve_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(vn_serve_tests PRIVATE vn_serve PkgConfig::VN_HTTPLIB GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(vn_serve_tests PRIVATE ${VN_WARNINGS})
  target_compile_definitions(vn_serve_tests PRIVATE
    VN_SOURCE_DIR="${CMAKE_SOURCE_DIR}/"
    VN_SAMPLE_DATA_DIR="${VN_SAMPLE_DATA_DIR}/"
    VN_VARNEL_PATH="$<TARGET_FILE:varnel>")
  add_dependencies(vn_serve_tests vn_sample_data varnel)
  set_target_properties(vn_serve_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  gtest_discover_tests(vn_serve_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "VN_TABLE_FILE_KEY=")

  # The page in a real browser; skipped (77) where chromium is missing.
  add_test(NAME serve_page_browser
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/serve/page_browser_test.py
      --varnel $<TARGET_FILE:varnel> --data ${VN_SAMPLE_DATA_DIR}/
      --examples ${CMAKE_SOURCE_DIR}/examples --artefacts ${CMAKE_BINARY_DIR}/artefacts/serve)
  set_tests_properties(serve_page_browser PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
    ENVIRONMENT "VN_TABLE_FILE_KEY=")
endif()

if(VN_BUILD_BENCH AND NOT VN_SANITIZE AND benchmark_FOUND)
  add_executable(vn_serve_bench ${VN_SERVE_DIR}/serve_bench.cpp)
  target_link_libraries(vn_serve_bench PRIVATE vn_serve PkgConfig::VN_HTTPLIB benchmark::benchmark Threads::Threads)
  target_compile_definitions(vn_serve_bench PRIVATE
    VN_SOURCE_DIR="${CMAKE_SOURCE_DIR}/"
    VN_SAMPLE_DATA_DIR="${VN_SAMPLE_DATA_DIR}/")
  add_dependencies(vn_serve_bench vn_sample_data)
  set_target_properties(vn_serve_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
