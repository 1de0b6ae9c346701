#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ and runs
# each for VN_FUZZ_SECONDS (default 60) seconds from the seed corpus in
# fuzz/corpus/: any bytes as a request, hostile tables, the rule evaluator
# over all ten rule types, and mutated requests of the seven modes with the
# reply invariants checked. Any crash, sanitizer report or broken invariant
# stops the run (non-zero status) with the offending input saved in
# build-fuzz/.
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
targets=(request tables rules modes)
cmake --build "$dir" -j"${VN_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
# Undefined behaviour counts as a finding: the first report stops the run.
export UBSAN_OPTIONS="suppressions=$PWD/fuzz/ubsan.supp:print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for target in "${targets[@]}"; do
  mkdir -p "$dir/corpus-$target"
  echo "fuzz: $target for ${seconds}s"
  (cd "$dir" && ./fuzz_"$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
     "corpus-$target" "../fuzz/corpus/$target")
done
