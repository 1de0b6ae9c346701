# The layers of the core, each an object library of its own folder:
#
#   model <- refdata <- engine <- validation <- modes <- plugin
#
# A layer sees its own headers and those of the layers below it, and no
# others: each layer's include root in the build tree holds one link, named
# after the layer, to its folder, and a layer's include roots are its own
# and those of the layers it links. An #include "modes/..." in engine/ finds
# no file, so a dependency that runs back up a layer fails to build.
set(VN_LAYER_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/layers)
set(VN_LAYERS)

# vn_layer(NAME [BELOW LOWER]): the layer of the calling folder, built from
# every .cpp under it, on top of the layer LOWER.
function(vn_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "BELOW" "")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vn_${name} OBJECT ${sources})
  set(root ${VN_LAYER_INCLUDE_ROOT}/${name})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${name})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(vn_${name} PUBLIC ${root})
  target_compile_options(vn_${name} PRIVATE ${VN_WARNINGS})
  if(ARG_BELOW)
    target_link_libraries(vn_${name} PUBLIC vn_${ARG_BELOW})
  endif()
  set(VN_LAYERS ${VN_LAYERS} vn_${name} PARENT_SCOPE)
endfunction()

# Tests that the build refuses an include running back up: a source that
# includes a header of a layer compiles with that layer's include roots,
# and with only those of the layer below it fails for want of the header.
function(vn_layer_tests)
  set(order model refdata engine validation modes plugin)
  set(probe model/record.h refdata/bindings.h engine/codedeletelogic.h validation/episodevalidator.h
    modes/registry.h plugin/preparation.h)
  set(compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -DRAPIDJSON_HAS_STDSTRING=1)
  foreach(dir ${VN_DEP_INCLUDES})
    if(NOT dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      list(APPEND compile -isystem ${dir})
    endif()
  endforeach()
  set(roots)
  set(previous)
  foreach(layer header IN ZIP_LISTS order probe)
    set(below ${roots})
    list(APPEND roots -I${VN_LAYER_INCLUDE_ROOT}/${layer})
    set(source ${CMAKE_BINARY_DIR}/layer-probes/${layer}.cpp)
    file(WRITE ${source} "#include \"${header}\"\n")
    add_test(NAME Layers.${layer}.SeesItsOwnAndLowerHeaders COMMAND ${compile} ${roots} ${source})
    if(previous)
      add_test(NAME Layers.${previous}.CannotInclude.${layer} COMMAND ${compile} ${below} ${source})
      # It fails for want of the header of the layer above, nothing else.
      set_tests_properties(Layers.${previous}.CannotInclude.${layer} PROPERTIES
        PASS_REGULAR_EXPRESSION "${header}: No such file")
    endif()
    set(previous ${layer})
  endforeach()
endfunction()
