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
# figure is the best of $VN_RUNS runs (default 3). Uses /usr/bin/time -v.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
varnel="${1:-$here/build/varnel}"
data="${2:-$here/build/data/national/}"
requests="${3:-${data%/}/requests/apc.jsonl}"
runs="${VN_RUNS:-3}"
cores="$(nproc)"

for need in "$varnel" "$requests" "${data%/}/Code.csv.enc"; do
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

# Prints "<wall seconds> <peak RSS in KiB> <cpu seconds>": the best wall
# time of the runs, the highest peak and the processor time of the best run.
measure() {
  local best="" rss="" cpu=""
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -v -o "$log" "$varnel" group --data "$data" "$@" > /dev/null 2> "$log.err" || { cat "$log.err" >&2; exit 2; }
    local wall kib used
    wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s}' "$log")"
    kib="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
    used="$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$log")"
    if [[ -z "$best" ]] || awk -v a="$wall" -v b="$best" 'BEGIN {exit !(a < b)}'; then best="$wall"; cpu="$used"; fi
    if [[ -z "$rss" || "$kib" -gt "$rss" ]]; then rss="$kib"; fi
  done
  echo "$best $rss $cpu"
}

lines="$(grep -c . "$requests")"
echo "requests: $requests ($lines lines), data: $data, best of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
per() { awk -v c="$1" -v n="$lines" 'BEGIN {printf "%.1f", c / n * 1e6}'; }
read -r one rss1 cpu1 < <(measure --jobs 1 "$requests")
printf '  --jobs %-3s %8.2f s  %10.0f requests/s  %5s us CPU/request  peak RSS %6.1f MB\n' 1 "$one" \
  "$(awk -v n="$lines" -v t="$one" 'BEGIN {print n / t}')" "$(per "$cpu1")" "$(awk -v k="$rss1" 'BEGIN {print k / 1024}')"
for jobs in 8 "$cores"; do
  read -r wall rss cpu < <(measure --jobs "$jobs" "$requests")
  printf '  --jobs %-3s %8.2f s  %10.0f requests/s  %5s us CPU/request  peak RSS %6.1f MB  speed-up %.2fx\n' "$jobs" \
    "$wall" "$(awk -v n="$lines" -v t="$wall" 'BEGIN {print n / t}')" "$(per "$cpu")" \
    "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$(awk -v a="$one" -v b="$wall" 'BEGIN {print a / b}')"
done
read -r wall rss cpu < <(measure "$empty")
printf '  empty file %7.3f s  peak RSS %6.1f MB\n' "$wall" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')"
echo "load average afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
