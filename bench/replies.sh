#!/usr/bin/env bash
# Keeps the replies of one build to every mode's national requests, and
# compares another build's replies with them byte for byte.
#
#   bench/replies.sh keep    KEPT_DIR [VARNEL [DATA_DIR]]
#   bench/replies.sh compare KEPT_DIR [VARNEL [DATA_DIR]]
#
# VARNEL defaults to build/varnel, DATA_DIR to build/data/national/ (made by
# `cmake --build build --target vn_national_data`). `keep` groups
# DATA_DIR/requests/<mode>.jsonl into KEPT_DIR/<mode>.replies.jsonl and
# records the checksums of the tables and requests it used in
# KEPT_DIR/MANIFEST; `compare` checks that the data is the same, groups
# again and compares each mode's replies, naming the first line that
# differs. Exit status: 0 all equal, 1 a difference, 2 a usage or setup
# error. The kept replies are the program's own output: a guard against
# unintended change, not expected values.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[[ $# -ge 2 ]] || usage
action="$1"
kept="$2"
varnel="${3:-$here/build/varnel}"
data="${4:-$here/build/data/national/}"
data="${data%/}/"
[[ "$action" == keep || "$action" == compare ]] || usage
[[ -x "$varnel" ]] || { echo "replies: no varnel at $varnel" >&2; exit 2; }
[[ -d "${data}requests" ]] || { echo "replies: no requests in ${data}requests" >&2; exit 2; }
modes=(apc nac em nrd acc pcc ncc)
jobs="$(nproc)"

manifest() {
  (cd "$data" && sha256sum ValidationLists.csv.enc Lists.csv.enc RuleDefs.csv.enc \
    TriggerAndRulesToHrg.csv.enc Combination.csv.enc Code.csv.enc TableFileKey.txt \
    $(for m in "${modes[@]}"; do echo "requests/$m.jsonl"; done))
}

group() {  # mode output; varnel's messages are shown only when it fails
  local messages
  messages="$(mktemp)"
  if ! "$varnel" group --data "$data" --jobs "$jobs" "${data}requests/$1.jsonl" > "$2" 2> "$messages"; then
    cat "$messages" >&2
    rm -f "$messages"
    echo "replies: varnel group failed on $1" >&2
    exit 2
  fi
  rm -f "$messages"
}

if [[ "$action" == keep ]]; then
  mkdir -p "$kept"
  manifest > "$kept/MANIFEST"
  for mode in "${modes[@]}"; do
    group "$mode" "$kept/$mode.replies.jsonl"
    echo "kept $mode: $(wc -l < "$kept/$mode.replies.jsonl") replies"
  done
  exit 0
fi

[[ -f "$kept/MANIFEST" ]] || { echo "replies: nothing kept in $kept" >&2; exit 2; }
if ! manifest | cmp -s - "$kept/MANIFEST"; then
  echo "replies: the data or requests in $data differ from those the replies were kept for:" >&2
  manifest | diff "$kept/MANIFEST" - >&2 || true
  exit 2
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for mode in "${modes[@]}"; do
  group "$mode" "$scratch/$mode.replies.jsonl"
  if cmp -s "$kept/$mode.replies.jsonl" "$scratch/$mode.replies.jsonl"; then
    echo "same $mode: $(wc -l < "$scratch/$mode.replies.jsonl") replies"
  else
    status=1
    line="$(cmp "$kept/$mode.replies.jsonl" "$scratch/$mode.replies.jsonl" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p' || true)"
    echo "DIFFERENT $mode: first at line ${line:-?} ($(wc -l < "$scratch/$mode.replies.jsonl") replies," \
         "$(wc -l < "$kept/$mode.replies.jsonl") kept)"
    if [[ -n "$line" ]]; then
      echo "  kept: $(sed -n "${line}p" "$kept/$mode.replies.jsonl" | cut -c1-300)"
      echo "  now:  $(sed -n "${line}p" "$scratch/$mode.replies.jsonl" | cut -c1-300)"
    fi
  fi
done
exit "$status"
