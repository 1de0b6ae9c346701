#!/usr/bin/env bash
# Sets everything up and runs the main job: installs what is missing, builds
# the plug-in, varnel and the sample data (scripts/build.sh), then groups every
# example request file examples/*.jsonl with varnel on the sample reference
# data and shows the replies.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$VN_SOURCE_DIR/scripts/build.sh" ProcessorVN_2122 varnel vn_sample_data

shopt -s nullglob
files=()
for file in "$VN_SOURCE_DIR"/examples/*.jsonl; do
  [[ "$file" == *.expected.jsonl ]] || files+=("$file")
done
if ((${#files[@]} == 0)); then
  echo "no example requests in examples/"
  exit 0
fi

for file in "${files[@]}"; do
  vn_say "examples/${file##*/}"
  "$VN_BUILD_DIR/varnel" group --data "$VN_BUILD_DIR/data/sample/" "$file"
done
