#!/usr/bin/env bash
# Builds the 32-bit Windows plug-in and its test host with MinGW-w64 and runs
# the host under Wine against the sample reference data.
#
#  1. installs what is missing (MinGW-w64, Wine with its i386 part);
#  2. enciphers the sample data with the Linux build (build/, or
#     $VN_BUILD_DIR), which is configured when it is not yet;
#  3. cross-builds build-win/ProcessorVN_2122.dll and build-win/wintesthost.exe
#     (or in $VN_WIN_BUILD_DIR);
#  4. checks the DLL's export table and imports (scripts/check-exports.sh);
#  5. runs wintesthost.exe under Wine, in a Wine prefix of its own inside the
#     build directory, with the sample data folder and every example request
#     file and its expected replies;
#  6. installs the build into a staging prefix inside the build directory
#     (the DLL, its import library, the C header, the pkg-config and CMake
#     package files), builds the C host tests/install/host.c against it with
#     `pkg-config --cflags --libs vn_2122` and runs it under Wine.
#
# Options are passed on to wintesthost.exe (e.g. --allow-unprepared).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$VN_SOURCE_DIR/scripts/install-deps.sh" --windows-only

vn_say "enciphering the sample data in $VN_BUILD_DIR"
if [[ ! -f "$VN_BUILD_DIR/CMakeCache.txt" ]]; then
  bash "$VN_SOURCE_DIR/scripts/install-deps.sh" --no-windows
  cmake -S "$VN_SOURCE_DIR" -B "$VN_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$VN_BUILD_DIR" -j "$VN_JOBS" --target vn_sample_data

vn_say "cross-building $VN_WIN_BUILD_DIR"
cmake -S "$VN_SOURCE_DIR" -B "$VN_WIN_BUILD_DIR" \
  -DCMAKE_TOOLCHAIN_FILE="$VN_SOURCE_DIR/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  --no-warn-unused-cli >/dev/null
cmake --build "$VN_WIN_BUILD_DIR" -j "$VN_JOBS" --target ProcessorVN_2122 wintesthost

vn_say "checking the DLL's exports and imports"
bash "$VN_SOURCE_DIR/scripts/check-exports.sh" "$VN_WIN_BUILD_DIR/ProcessorVN_2122.dll"

# Wine sees the Unix file system as drive Z:.
to_windows_path() {
  local path="${1//\//\\}"
  printf 'Z:%s' "$path"
}

args=("$@" "$(to_windows_path "$VN_BUILD_DIR/data/sample/")")
shopt -s nullglob
for requests in "$VN_SOURCE_DIR"/examples/*.jsonl; do
  [[ "$requests" == *.expected.jsonl ]] && continue
  expected="${requests%.jsonl}.expected.jsonl"
  [[ -f "$expected" ]] || continue
  args+=("$(to_windows_path "$requests")" "$(to_windows_path "$expected")")
done

vn_say "running wintesthost.exe under Wine"
export WINEPREFIX="$VN_WIN_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: the test host needs neither, and Wine would offer them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
status=0
# The key comes from TableFileKey.txt in the data folder, as a host's would.
(cd "$VN_WIN_BUILD_DIR" &&
  env -u VN_TABLE_FILE_KEY -u DISPLAY timeout 600 wine wintesthost.exe "${args[@]}" </dev/null) ||
  status=$?

vn_say "installing into $VN_WIN_BUILD_DIR/stage and running a C host built against it"
stage="$VN_WIN_BUILD_DIR/stage"
rm -rf "$stage"
cmake --install "$VN_WIN_BUILD_DIR" --prefix "$stage" >/dev/null
for file in bin/ProcessorVN_2122.dll lib/libProcessorVN_2122.dll.a include/vn_2122/vn_2122.h \
  include/vn_2122/vn_2122_version.h lib/cmake/VN_2122/VN_2122Config.cmake; do
  [[ -f "$stage/$file" ]] || { echo "test-windows: not installed: $file" >&2; status=1; }
done
cmp -s "$stage/include/vn_2122/vn_2122.h" "$VN_SOURCE_DIR/plugin/vn_2122.h" ||
  { echo "test-windows: the installed vn_2122.h is not plugin/vn_2122.h" >&2; status=1; }
host_flags="$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" pkg-config --cflags --libs vn_2122)"
# The host goes beside the DLL, where Windows looks for it first.
# shellcheck disable=SC2086
if i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Wpedantic -Werror -static-libgcc \
  "$VN_SOURCE_DIR/tests/install/host.c" $host_flags -o "$stage/bin/host.exe"; then
  (cd "$stage/bin" &&
    env -u VN_TABLE_FILE_KEY -u DISPLAY timeout 300 wine host.exe "$(to_windows_path "$VN_BUILD_DIR/data/sample/")" \
      "$(to_windows_path "$VN_SOURCE_DIR/examples/apc.jsonl")" \
      "$(to_windows_path "$VN_SOURCE_DIR/examples/apc.expected.jsonl")" </dev/null) || status=1
else
  echo "test-windows: the C host does not build against the installed tree" >&2
  status=1
fi

# Let this prefix's wine server finish before going on.
timeout 60 wineserver -w || wineserver -k || true
exit "$status"
