# Shared settings of the build and test scripts; sourced, not run.
#
#   VN_BUILD_DIR       Linux build            (default: build)
#   VN_WIN_BUILD_DIR   Windows cross-build    (default: build-win)
#   VN_ASAN_BUILD_DIR  sanitizer build        (default: build-asan)
#   VN_JOBS            parallel build jobs    (default: the number of cores)
#
# Relative build directories are taken from the top of the source tree.

VN_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

vn_abs_dir() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$VN_SOURCE_DIR/$1" ;;
  esac
}

VN_BUILD_DIR="$(vn_abs_dir "${VN_BUILD_DIR:-build}")"
VN_WIN_BUILD_DIR="$(vn_abs_dir "${VN_WIN_BUILD_DIR:-build-win}")"
VN_ASAN_BUILD_DIR="$(vn_abs_dir "${VN_ASAN_BUILD_DIR:-build-asan}")"
VN_JOBS="${VN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

vn_say() {
  printf '== %s\n' "$*"
}
