# The plug-in's version header, its shared-object version, and what
# `cmake --install` puts under the prefix (GNUInstallDirs):
#
#   <libdir>/libProcessorVN_2122.so.<major>.<minor> and its links (Linux), or
#   <bindir>/ProcessorVN_2122.dll and <libdir>/libProcessorVN_2122.dll.a
#   <bindir>/varnel                               (Linux)
#   <includedir>/vn_2122/vn_2122.h                the C interface
#   <includedir>/vn_2122/vn_2122_version.h        its version macros
#   <includedir>/vn_2122/iprocessor.h             the C++ processor class
#   <libdir>/pkgconfig/vn_2122.pc                 pkg-config vn_2122
#   <libdir>/cmake/VN_2122/                       find_package(VN_2122),
#                                                 target VN_2122::ProcessorVN_2122
#
# Included once, right after the options: the version header and the
# definitions are needed by every target compiled afterwards, while the
# install rules run at the end of the top directory (deferred), once the
# targets they name exist, and on the Windows cross-build as well.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VN_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/plugin/vn_2122_version.h.in ${VN_GENERATED_INCLUDE}/vn_2122_version.h @ONLY)
# plugin/vn_2122.h includes the generated header by its bare name.
include_directories(${VN_GENERATED_INCLUDE})
# Everything compiled in this tree is the plug-in or links its objects, so
# the exports are defined here, not imported (this matters on Windows only).
add_compile_definitions(VN_2122_BUILDING)

set(VN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vn_2122)
set(VN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/VN_2122)

function(vn_install_rules)
  if(NOT WIN32)
    # libProcessorVN_2122.so stays in the build tree as the link to the
    # versioned file, so the plug-in is loaded by the same path as before.
    set_target_properties(ProcessorVN_2122 PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()

  install(TARGETS ProcessorVN_2122 EXPORT VN_2122Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${VN_INSTALL_INCLUDEDIR})
  if(TARGET varnel)
    install(TARGETS varnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES
    ${CMAKE_SOURCE_DIR}/plugin/vn_2122.h
    ${VN_GENERATED_INCLUDE}/vn_2122_version.h
    ${CMAKE_SOURCE_DIR}/plugin/iprocessor.h
    DESTINATION ${VN_INSTALL_INCLUDEDIR})

  # The Python module installs itself with these (cmake/python.cmake,
  # component "python").

  # pkg-config: the file finds the prefix from its own place, so the tree
  # may be installed with --prefix or moved afterwards.
  # An absolute libdir or includedir is kept as it stands.
  file(RELATIVE_PATH libdir_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" libdir_to_prefix "${libdir_to_prefix}")
  set(pc_prefix "\${pcfiledir}/${libdir_to_prefix}")
  foreach(dir CMAKE_INSTALL_LIBDIR VN_INSTALL_INCLUDEDIR)
    if(IS_ABSOLUTE "${${dir}}")
      set(pc_${dir} "${${dir}}")
    else()
      set(pc_${dir} "\${prefix}/${${dir}}")
    endif()
  endforeach()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vn_2122.pc.in ${CMAKE_BINARY_DIR}/vn_2122.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/vn_2122.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  # The CMake package.
  install(EXPORT VN_2122Targets NAMESPACE VN_2122:: DESTINATION ${VN_INSTALL_CMAKEDIR})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VN_2122Config.cmake.in
    ${CMAKE_BINARY_DIR}/VN_2122Config.cmake
    INSTALL_DESTINATION ${VN_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/VN_2122ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/VN_2122Config.cmake ${CMAKE_BINARY_DIR}/VN_2122ConfigVersion.cmake
    DESTINATION ${VN_INSTALL_CMAKEDIR})

  # Installs into a temporary prefix and builds a C host against it. Not in
  # the sanitizer and fuzzing builds, whose library needs their runtime.
  if(VN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING AND NOT VN_SANITIZE AND NOT VN_BUILD_FUZZ)
    add_test(NAME install COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-install.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(install PROPERTIES ENVIRONMENT "CC=${CMAKE_C_COMPILER};CXX=${CMAKE_CXX_COMPILER}")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vn_install_rules)
