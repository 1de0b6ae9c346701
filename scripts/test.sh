#!/usr/bin/env bash
# Sets everything up for Linux and passes the tests: installs what is
# missing, builds (scripts/build.sh), runs the whole test suite with ctest and
# checks that the plug-in exports exactly its eleven functions.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$VN_SOURCE_DIR/scripts/build.sh"

vn_say "checking the exports of libProcessorVN_2122.so"
bash "$VN_SOURCE_DIR/scripts/check-exports.sh" "$VN_BUILD_DIR/libProcessorVN_2122.so"

vn_say "running the tests"
ctest --test-dir "$VN_BUILD_DIR" --output-on-failure -j "$VN_JOBS"
