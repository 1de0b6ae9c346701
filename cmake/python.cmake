# The Python module `varnel`: the C++ core bound with pybind11 for Debian's
# own interpreter, /usr/bin/python3 (another python3 may come first on PATH;
# the Debian packages pandas, dask and distributed are installed for this
# one only). Skipped, with a note, when pybind11 or the interpreter's headers
# are missing, and in the sanitizer and fuzzing builds, whose runtimes cannot
# be loaded into an interpreter built without them.
#
# The build tree gets build/python/varnel/: the package's Python files and
# the extension, so that `PYTHONPATH=build/python /usr/bin/python3` imports
# it. `cmake --install` puts the same package into the interpreter's
# dist-packages under the prefix.
option(VN_BUILD_PYTHON "Build the Python module" ON)
set(VN_PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python module is built for")

if(NOT VN_BUILD_PYTHON OR VN_SANITIZE OR VN_BUILD_FUZZ)
  return()
endif()

if(NOT EXISTS ${VN_PYTHON_EXECUTABLE})
  message(STATUS "Python module: ${VN_PYTHON_EXECUTABLE} not found; the module is not built")
  return()
endif()

set(Python_EXECUTABLE ${VN_PYTHON_EXECUTABLE})
set(PYBIND11_FINDPYTHON ON)
find_package(Python 3.9 COMPONENTS Interpreter Development.Module QUIET)
if(Python_FOUND)
  find_package(pybind11 2.6 CONFIG QUIET)
endif()
if(NOT Python_FOUND OR NOT pybind11_FOUND)
  message(STATUS "Python module: pybind11 or the headers of ${VN_PYTHON_EXECUTABLE} are missing "
                 "(pybind11-dev, python3-dev); the module is not built")
  return()
endif()

set(VN_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
set(VN_PYTHON_PACKAGE_DIR ${VN_PYTHON_DIR}/varnel)
set(VN_PYTHON_SOURCE ${CMAKE_SOURCE_DIR}/python)

file(GLOB VN_PYTHON_EXT_SOURCES CONFIGURE_DEPENDS ${VN_PYTHON_SOURCE}/src/*.cpp)
pybind11_add_module(vn_python_core MODULE ${VN_PYTHON_EXT_SOURCES})
# Data frames take the batch library's extract rules, diagnostics and tables.
target_link_libraries(vn_python_core PRIVATE vn_batch vn_core Threads::Threads)
target_compile_options(vn_python_core PRIVATE ${VN_WARNINGS})
set_target_properties(vn_python_core PROPERTIES
  OUTPUT_NAME _core
  LIBRARY_OUTPUT_DIRECTORY ${VN_PYTHON_PACKAGE_DIR})

# The package's Python files, copied beside the extension at build time.
file(GLOB VN_PYTHON_FILES CONFIGURE_DEPENDS
  ${VN_PYTHON_SOURCE}/varnel/*.py ${VN_PYTHON_SOURCE}/varnel/*.pyi ${VN_PYTHON_SOURCE}/varnel/py.typed)
set(VN_PYTHON_COPIES)
foreach(file ${VN_PYTHON_FILES})
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${VN_PYTHON_PACKAGE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${VN_PYTHON_PACKAGE_DIR}/${name}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND VN_PYTHON_COPIES ${VN_PYTHON_PACKAGE_DIR}/${name})
endforeach()
add_custom_target(vn_python ALL DEPENDS vn_python_core ${VN_PYTHON_COPIES} vn_sample_data varnel)

# Where `cmake --install` puts the package: Debian's python3 reads
# <prefix>/lib/python3/dist-packages for the prefix /usr and
# <prefix>/lib/python3.X/dist-packages for any other (/usr/local).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(vn_python_default_dir lib/python3/dist-packages)
else()
  set(vn_python_default_dir lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/dist-packages)
endif()
set(VN_PYTHON_INSTALL_DIR ${vn_python_default_dir} CACHE STRING
  "Where the Python package is installed, relative to the prefix")
install(TARGETS vn_python_core LIBRARY DESTINATION ${VN_PYTHON_INSTALL_DIR}/varnel COMPONENT python)
install(FILES ${VN_PYTHON_FILES} DESTINATION ${VN_PYTHON_INSTALL_DIR}/varnel COMPONENT python)

if(VN_BUILD_TESTS)
  # The module's tests, run with pytest by the same interpreter.
  add_test(NAME python_module
    COMMAND ${VN_PYTHON_EXECUTABLE} -m pytest -q -p no:cacheprovider ${VN_PYTHON_SOURCE}/tests)
  set_tests_properties(python_module PROPERTIES
    ENVIRONMENT "PYTHONPATH=${VN_PYTHON_DIR};VN_TABLE_FILE_KEY=;VN_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
endif()
