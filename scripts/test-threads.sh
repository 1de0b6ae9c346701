#!/usr/bin/env bash
# Builds the plug-in, varnel and the tests with ThreadSanitizer in
# build-tsan/ (or $VN_TSAN_BUILD_DIR) and groups every example request many
# times over on eight threads at once: the replies must equal the expected
# ones, in order. Then the tests that prepare again while eight threads
# group (every reply must be that of one of the two data sets prepared in
# turn). ThreadSanitizer must report nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
VN_TSAN_BUILD_DIR="$(vn_abs_dir "${VN_TSAN_BUILD_DIR:-build-tsan}")"

bash "$VN_SOURCE_DIR/scripts/install-deps.sh" --no-windows

vn_say "configuring $VN_TSAN_BUILD_DIR (ThreadSanitizer)"
cmake -S "$VN_SOURCE_DIR" -B "$VN_TSAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVN_BUILD_BENCH=OFF -DVN_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
vn_say "building with $VN_JOBS jobs"
cmake --build "$VN_TSAN_BUILD_DIR" -j "$VN_JOBS" --target varnel vn_sample_data vn_tests

work="$VN_TSAN_BUILD_DIR/threads"
mkdir -p "$work"
: > "$work/requests.jsonl"
: > "$work/expected.jsonl"
for round in $(seq 1 40); do
  for requests in "$VN_SOURCE_DIR"/examples/*.jsonl; do
    case "$requests" in *.expected.jsonl) continue ;; esac
    grep -v '^$' "$requests" >> "$work/requests.jsonl"
    grep -v '^$' "${requests%.jsonl}.expected.jsonl" >> "$work/expected.jsonl"
  done
done
vn_say "grouping $(wc -l < "$work/requests.jsonl") requests on 8 threads"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:exitcode=66}"
"$VN_TSAN_BUILD_DIR/varnel" group --data "$VN_TSAN_BUILD_DIR/data/sample/" --jobs 8 \
  "$work/requests.jsonl" > "$work/replies.jsonl"
if ! cmp -s "$work/replies.jsonl" "$work/expected.jsonl"; then
  echo "test-threads: the replies grouped on 8 threads differ from the expected ones" >&2
  cmp "$work/replies.jsonl" "$work/expected.jsonl" >&2 || true
  exit 1
fi
vn_say "threads: all replies as expected, no data race reported"

vn_say "preparing again and again while 8 threads group"
VN_TABLE_FILE_KEY= "$VN_TSAN_BUILD_DIR/vn_tests" --gtest_filter='ReprepareTest.*:ProcessTest.Concurrent*' \
  --gtest_brief=1
vn_say "threads: every reply from one of the two preparations, no data race reported"
