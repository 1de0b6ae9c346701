# Enciphers the sample reference data into ${VN_SAMPLE_DATA_DIR}.
#
# Each table's readable source is the folder data/sample/<Table>/: its CSV
# fragments are joined in file-name order (the two tables with a header
# line keep it in 00-header.csv) and enciphered by `varnel tables encrypt`
# with the sample key of data/sample/TableFileKey.txt.
set(VN_SAMPLE_DATA_DIR ${CMAKE_BINARY_DIR}/data/sample)
set(VN_SAMPLE_SOURCE ${CMAKE_SOURCE_DIR}/data/sample)
set(VN_SAMPLE_KEY ${VN_SAMPLE_SOURCE}/TableFileKey.txt)
set(VN_SAMPLE_OUTPUTS)
# Made at configure time: the tables are enciphered in parallel into it.
file(MAKE_DIRECTORY ${VN_SAMPLE_DATA_DIR})
foreach(table ValidationLists Lists RuleDefs TriggerAndRulesToHrg Combination Code)
  file(GLOB parts CONFIGURE_DEPENDS ${VN_SAMPLE_SOURCE}/${table}/*.csv)
  list(SORT parts)
  string(REPLACE ";" "|" joined "${parts}")
  set(plain ${CMAKE_BINARY_DIR}/data/plain/${table}.csv)
  set(enc ${VN_SAMPLE_DATA_DIR}/${table}.csv.enc)
  add_custom_command(OUTPUT ${enc}
    COMMAND ${CMAKE_COMMAND} -DOUT=${plain} -DPARTS=${joined} -P ${CMAKE_SOURCE_DIR}/cmake/concat.cmake
    COMMAND $<TARGET_FILE:varnel> tables encrypt --key-file ${VN_SAMPLE_KEY} ${plain} ${enc}
    DEPENDS ${parts} varnel ${VN_SAMPLE_KEY} ${CMAKE_SOURCE_DIR}/cmake/concat.cmake
    COMMENT "Enciphering sample table ${table}"
    VERBATIM)
  list(APPEND VN_SAMPLE_OUTPUTS ${enc})
endforeach()
add_custom_command(OUTPUT ${VN_SAMPLE_DATA_DIR}/TableFileKey.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VN_SAMPLE_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${VN_SAMPLE_KEY} ${VN_SAMPLE_DATA_DIR}/TableFileKey.txt
  DEPENDS ${VN_SAMPLE_KEY}
  VERBATIM)
add_custom_target(vn_sample_data ALL DEPENDS ${VN_SAMPLE_OUTPUTS} ${VN_SAMPLE_DATA_DIR}/TableFileKey.txt)
