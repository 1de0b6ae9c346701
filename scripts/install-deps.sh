#!/usr/bin/env bash
# Installs the Debian packages that building and testing the plug-in needs,
# and only those that are missing. Safe to run again and again: when
# everything is present it changes nothing and does not touch the network.
#
#   scripts/install-deps.sh              Linux build, tests, benchmarks, and
#                                        the Windows cross-build with Wine
#   scripts/install-deps.sh --no-windows Linux only (no MinGW-w64, no Wine)
#   scripts/install-deps.sh --no-wine    Linux and MinGW-w64, but no Wine
#   scripts/install-deps.sh --windows-only
#                                        MinGW-w64 and Wine only
#   scripts/install-deps.sh --check      list what is missing, install nothing
#
# Runs as root, or through sudo when that is available. Quiet: apt's output
# goes to a log that is shown only when an installation fails.
set -euo pipefail

linux=1
mingw=1
wine=1
check_only=0

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
}

for arg in "$@"; do
  case "$arg" in
    --no-windows) mingw=0; wine=0 ;;
    --no-wine) wine=0 ;;
    --windows-only) linux=0 ;;
    --check) check_only=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "install-deps: unknown option '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

# Building for Linux. Boost 1.81 brings the flat hash maps of the reference
# tables; installing it replaces Debian's default 1.74 package where that is
# present. libssl-dev serves the tests and benchmarks (a cross-check of the
# table cipher) and `varnel serve` (the headers of libcpp-httplib-dev, which
# is built with TLS); clang and its runtime build
# the fuzz targets.
linux_packages=(cmake make g++ pkg-config libboost1.81-dev rapidjson-dev libcli11-dev
                libcpp-httplib-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
                libssl-dev clang libclang-rt-14-dev)
# The Python module and its tests, for Debian's own python3.
python_packages=(python3 python3-dev pybind11-dev python3-pybind11 python3-pytest
                 python3-pandas python3-dask python3-distributed)
# The browser test of the local service's page.
browser_packages=(chromium)
# Cross-building the 32-bit Windows DLL and its test host.
mingw_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686)
# Running the Windows test host; wine32 comes from the i386 architecture.
wine_packages=(wine wine32:i386)

wanted=()
((linux)) && wanted+=("${linux_packages[@]}" "${python_packages[@]}" "${browser_packages[@]}")
((mingw)) && wanted+=("${mingw_packages[@]}")
((wine)) && wanted+=("${wine_packages[@]}")

is_installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ii* ]]
}

missing=()
for pkg in "${wanted[@]}"; do
  is_installed "$pkg" || missing+=("$pkg")
done

if ((${#missing[@]} == 0)); then
  ((check_only)) && echo "install-deps: nothing missing"
  exit 0
fi

if ((check_only)); then
  echo "install-deps: missing: ${missing[*]}"
  exit 1
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: apt-get not found; install by hand: ${missing[*]}" >&2
  exit 1
fi

as_root=()
if ((EUID != 0)); then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "install-deps: not root and no sudo; install by hand: ${missing[*]}" >&2
    exit 1
  fi
fi

log="$(mktemp -t vn-install-deps.XXXXXX.log)"
fail() {
  echo "install-deps: $1 failed; its output:" >&2
  cat "$log" >&2
  rm -f "$log"
  exit 1
}

echo "install-deps: installing ${missing[*]}"

for pkg in "${missing[@]}"; do
  if [[ "$pkg" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386 >>"$log" 2>&1 || fail "dpkg --add-architecture i386"
    break
  fi
done

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >>"$log" 2>&1 ||
  fail "apt-get update"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o Dpkg::Use-Pty=0 "${missing[@]}" >>"$log" 2>&1 || fail "apt-get install"

still_missing=()
for pkg in "${missing[@]}"; do
  is_installed "$pkg" || still_missing+=("$pkg")
done
((${#still_missing[@]} == 0)) || fail "installing ${still_missing[*]}"

rm -f "$log"
echo "install-deps: done"
