#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ and runs
# each for VN_FUZZ_SECONDS (default 60) seconds from the seed corpus in
# fuzz/corpus/. Any crash, sanitizer report or broken reply stops the run
# with the offending input saved in build-fuzz/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/env.sh
seconds="${VN_FUZZ_SECONDS:-60}"
dir="${VN_FUZZ_BUILD_DIR:-build-fuzz}"
if ! command -v clang++ > /dev/null; then
  echo "fuzz: clang++ is needed (Debian package clang)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_BUILD_FUZZ=ON \
  -DVN_BUILD_TESTS=OFF -DVN_BUILD_BENCH=OFF > /dev/null
cmake --build "$dir" -j"${VN_JOBS:-$(nproc)}" --target fuzz_request fuzz_tables
export UBSAN_OPTIONS="suppressions=$PWD/fuzz/ubsan.supp:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for target in request tables; do
  mkdir -p "$dir/corpus-$target"
  echo "fuzz: $target for ${seconds}s"
  (cd "$dir" && ./fuzz_"$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
     "corpus-$target" "../fuzz/corpus/$target")
done
