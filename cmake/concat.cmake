# cmake -DOUT=file -DPARTS=a|b|c -P concat.cmake: joins the parts into OUT.
string(REPLACE "|" ";" parts "${PARTS}")
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUT} "")
foreach(part ${parts})
  file(READ ${part} content)
  file(APPEND ${OUT} "${content}")
endforeach()
