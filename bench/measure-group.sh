#!/usr/bin/env bash
# Times `varnel group` on a request file with 1 job, 8 jobs and every core,
# and reports the speed-up, the processor time per request (user and system,
# all threads: what more threads add to each request) and the peak resident
# memory of each run, then the time of grouping an empty file (process
# start, preparation and exit). The load average before and after says how
# busy the machine was.
#
#   bench/measure-group.sh [VARNEL [DATA_DIR [REQUESTS]]]
#
# Defaults: build/varnel, build/data/national/ and its requests/apc.jsonl
# (make them with `cmake --build build --target vn_national_data`). Each
# figure is the best of $VN_RUNS runs (default 3). Uses /usr/bin/time -v for
# the processor time and the peak memory, and bash's clock for the wall time.
# $VN_ALSO names other varnel programs (separated by spaces) to measure
# beside the first, run for run in turn, so that a change of the machine's
# load falls on every build alike; each is reported under its path.
set -euo pipefail
export LC_ALL=C  # a decimal point in $EPOCHREALTIME and in the figures
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
varnel="${1:-$here/build/varnel}"
data="${2:-$here/build/data/national/}"
requests="${3:-${data%/}/requests/apc.jsonl}"
runs="${VN_RUNS:-3}"
cores="$(nproc)"
read -r -a programs <<< "$varnel ${VN_ALSO:-}"

for need in "${programs[@]}" "$requests" "${data%/}/Code.csv.enc"; do
  if [[ ! -e "$need" ]]; then
    echo "measure-group: $need is missing; make the national data with" \
         "\`cmake --build build --target vn_national_data\`" >&2
    exit 2
  fi
done
[[ -x /usr/bin/time ]] || { echo "measure-group: /usr/bin/time is needed (Debian package time)" >&2; exit 2; }

log="$(mktemp)"
empty="$(mktemp)"
trap 'rm -f "$log" "$log.err" "$empty"' EXIT

# Sets best_<p>, rss_<p> and cpu_<p> for each program p (by its index):
# the best wall time of its runs, its highest peak and the processor time
# of its best run; the programs take turns run by run.
measure() {
  local p
  for p in "${!programs[@]}"; do unset "best_$p" "rss_$p" "cpu_$p"; done
  for ((i = 0; i < runs; i++)); do
    for p in "${!programs[@]}"; do
      local start="$EPOCHREALTIME"
      /usr/bin/time -v -o "$log" "${programs[$p]}" group --data "$data" "$@" > /dev/null 2> "$log.err" ||
        { cat "$log.err" >&2; exit 2; }
      local end="$EPOCHREALTIME"
      local wall kib used best rss
      # The wall time to the microsecond (time -v gives hundredths).
      wall="$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}')"
      kib="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
      used="$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$log")"
      best="best_$p" rss="rss_$p"
      if [[ -z "${!best:-}" ]] || awk -v a="$wall" -v b="${!best}" 'BEGIN {exit !(a < b)}'; then
        printf -v "best_$p" '%s' "$wall"
        printf -v "cpu_$p" '%s' "$used"
      fi
      if [[ -z "${!rss:-}" || "$kib" -gt "${!rss}" ]]; then printf -v "rss_$p" '%s' "$kib"; fi
    done
  done
}

lines="$(grep -c . "$requests")"
echo "requests: $requests ($lines lines), data: $data, best of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
per() { awk -v c="$1" -v n="$lines" 'BEGIN {printf "%.1f", c / n * 1e6}'; }
mb() { awk -v k="$1" 'BEGIN {print k / 1024}'; }
declare -A one=() row=()
report() {  # jobs: one line per program, kept until all are measured
  local p best rss cpu
  for p in "${!programs[@]}"; do
    best="best_$p" rss="rss_$p" cpu="cpu_$p"
    row[$p]+="$(printf '  --jobs %-3s %8.3f s  %10.0f requests/s  %5s us CPU/request  peak RSS %6.1f MB' "$1" \
      "${!best}" "$(awk -v n="$lines" -v t="${!best}" 'BEGIN {print n / t}')" "$(per "${!cpu}")" "$(mb "${!rss}")")"
    if [[ "$1" == 1 ]]; then
      one[$p]="${!best}"
    else
      row[$p]+="$(printf '  speed-up %.2fx' "$(awk -v a="${one[$p]}" -v b="${!best}" 'BEGIN {print a / b}')")"
    fi
    row[$p]+=$'\n'
  done
}
measure --jobs 1 "$requests"
report 1
for jobs in 8 "$cores"; do
  measure --jobs "$jobs" "$requests"
  report "$jobs"
done
measure "$empty"
for p in "${!programs[@]}"; do
  best="best_$p" rss="rss_$p"
  row[$p]+="$(printf '  empty file %7.3f s  peak RSS %6.1f MB' "${!best}" "$(mb "${!rss}")")"$'\n'
done
for p in "${!programs[@]}"; do
  [[ ${#programs[@]} -gt 1 ]] && echo "${programs[$p]}:"
  printf '%s' "${row[$p]}"
done
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
