# Toolchain for the 32-bit Windows plug-in, built with MinGW-w64 (i686):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
#
# The "posix" variants of the compilers are used: their C++ runtime has the
# full thread support (std::mutex, std::thread, guarded statics) on top of
# winpthreads. The C++ runtime, libgcc and winpthreads are linked statically
# into the DLL (see CMakeLists.txt), so it imports only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VN_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW-w64 tree only; build tools from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
