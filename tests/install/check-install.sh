#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as an integrator
# would: checks the installed files and the shared object's name, then builds
# the C host tests/install/host.c against the installed tree twice, with
# `pkg-config --cflags --libs vn_2122` and as a CMake project with
# find_package(VN_2122), and runs both on the sample data.
#
#   tests/install/check-install.sh BUILD_DIR
#
# Run by ctest (the test "install"); the compilers are $CC and $CXX (default
# cc and c++).
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cc="${CC:-cc}"
version="$(sed -n 's/^#define VN_2122_VERSION "\(.*\)"$/\1/p' "$build/generated/vn_2122_version.h")"
major="${version%%.*}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

failed=0
fail() {
  echo "check-install: $*" >&2
  failed=1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
  exit 1
}

# The library directory GNUInstallDirs chose: the one holding the .pc file.
pc_file="$(find "$prefix" -name vn_2122.pc -path '*/pkgconfig/*' | head -n 1)"
[[ -n "$pc_file" ]] || { fail "no pkgconfig/vn_2122.pc under the prefix"; exit 1; }
libdir="$(dirname "$(dirname "$pc_file")")"

for file in "$prefix/bin/varnel" "$prefix/include/vn_2122/vn_2122.h" \
  "$prefix/include/vn_2122/vn_2122_version.h" "$prefix/include/vn_2122/iprocessor.h" \
  "$libdir/libProcessorVN_2122.so.$version" "$libdir/libProcessorVN_2122.so.$major" \
  "$libdir/libProcessorVN_2122.so" "$libdir/cmake/VN_2122/VN_2122Config.cmake" \
  "$libdir/cmake/VN_2122/VN_2122ConfigVersion.cmake"; do
  [[ -e "$file" ]] || fail "not installed: ${file#"$prefix/"}"
done
((failed)) && exit 1

soname="$(readelf -d "$libdir/libProcessorVN_2122.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[[ "$soname" == "libProcessorVN_2122.so.$major" ]] || fail "SONAME is '$soname'"
bash "$source_dir/scripts/check-exports.sh" "$libdir/libProcessorVN_2122.so" >/dev/null || fail "installed exports"
"$prefix/bin/varnel" --help >/dev/null || fail "the installed varnel does not run"
"$prefix/bin/varnel" serve --help >/dev/null || fail "the installed varnel does not find its serve program"

# The key comes from the sample folder's TableFileKey.txt.
unset VN_TABLE_FILE_KEY
run_host() {  # $1: how it was built, $2: the program
  LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$2" "$build/data/sample/" \
    "$source_dir/examples/apc.jsonl" "$source_dir/examples/apc.expected.jsonl" >/dev/null ||
    fail "the host built with $1 failed"
}

# pkg-config, with nothing but the installed tree on its path.
flags="$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --cflags --libs vn_2122)" ||
  fail "pkg-config does not know vn_2122"
pc_version="$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --modversion vn_2122)"
[[ "$pc_version" == "$version" ]] || fail "pkg-config gives version '$pc_version', not '$version'"
# shellcheck disable=SC2086
if "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$source_dir/tests/install/host.c" $flags \
  -o "$work/host-pkgconfig"; then
  run_host pkg-config "$work/host-pkgconfig"
else
  fail "the host does not build with pkg-config"
fi

# A C++ host sees the processor class beside the C interface.
printf '#include <iprocessor.h>\nint main() { IProcessor* p = GetPlugin(); return p != nullptr ? 0 : 1; }\n' \
  >"$work/host.cpp"
# shellcheck disable=SC2086
"${CXX:-c++}" -std=c++17 -Wall -Wextra -Wpedantic -Werror "$work/host.cpp" $flags -o "$work/host-cxx" &&
  LD_LIBRARY_PATH="$libdir" "$work/host-cxx" || fail "a C++ host including iprocessor.h does not build or run"

# find_package, with nothing but the installed tree as the prefix path.
if cmake -S "$source_dir/tests/install" -B "$work/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DVN_EXPECTED_VERSION="$version" >"$work/host-cmake.log" 2>&1 &&
  cmake --build "$work/host-cmake" >>"$work/host-cmake.log" 2>&1; then
  run_host find_package "$work/host-cmake/host"
else
  cat "$work/host-cmake.log" >&2
  fail "the host does not build with find_package(VN_2122)"
fi

((failed)) || echo "check-install: installed $version into a temporary prefix; the C host builds and runs with pkg-config and with find_package"
exit "$failed"
