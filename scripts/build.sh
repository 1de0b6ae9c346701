#!/usr/bin/env bash
# Installs what is missing for the Linux build, then configures and builds in
# build/ (or $VN_BUILD_DIR): everything (the plug-in, varnel, the enciphered
# sample data, the tests and the benchmarks), or only the targets named.
#
#   scripts/build.sh [TARGET...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$VN_SOURCE_DIR/scripts/install-deps.sh" --no-windows

vn_say "configuring $VN_BUILD_DIR"
cmake -S "$VN_SOURCE_DIR" -B "$VN_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
vn_say "building with $VN_JOBS jobs"
if (($# > 0)); then
  cmake --build "$VN_BUILD_DIR" -j "$VN_JOBS" --target "$@"
else
  cmake --build "$VN_BUILD_DIR" -j "$VN_JOBS"
fi
