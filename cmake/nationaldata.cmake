# The national-size data set, made on demand (not by a plain build):
#
#   cmake --build build --target vn_national_data
#
# runs scripts/make-national-data.py with Debian's python, which writes the
# six enciphered tables and their TableFileKey.txt into
# ${VN_NATIONAL_DATA_DIR} and the request files of every mode into its
# requests/ folder. The same seed always gives the same bytes.
set(VN_NATIONAL_DATA_DIR ${CMAKE_BINARY_DIR}/data/national)
find_program(VN_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VN_DEBIAN_PYTHON)
  find_program(VN_DEBIAN_PYTHON python3)
endif()
if(VN_DEBIAN_PYTHON AND TARGET varnel)
  set(VN_NATIONAL_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/make-national-data.py)
  file(GLOB_RECURSE VN_NATIONAL_SAMPLE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/sample/*.csv)
  set(VN_NATIONAL_STAMP ${VN_NATIONAL_DATA_DIR}/requests/apc.jsonl)
  add_custom_command(OUTPUT ${VN_NATIONAL_STAMP}
    COMMAND ${VN_DEBIAN_PYTHON} ${VN_NATIONAL_SCRIPT} --out ${VN_NATIONAL_DATA_DIR}
            --varnel $<TARGET_FILE:varnel> --sample ${CMAKE_SOURCE_DIR}/data/sample
    DEPENDS ${VN_NATIONAL_SCRIPT} ${VN_NATIONAL_SAMPLE} varnel
    COMMENT "Making the national-size data set in ${VN_NATIONAL_DATA_DIR}"
    VERBATIM)
  add_custom_target(vn_national_data DEPENDS ${VN_NATIONAL_STAMP})
endif()
