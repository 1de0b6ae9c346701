#include "tools/program.h"

#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnel {
namespace {

// Whether this build checks for leaks when the process ends.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChecksLeaks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kChecksLeaks = true;
#else
constexpr bool kChecksLeaks = false;
#endif
#else
constexpr bool kChecksLeaks = false;
#endif

}  // namespace

void StartProgram() {
#if defined(__GLIBC__)
  // Preparation fills the tables from many threads at once, each allocating
  // from an arena of its own; an arena that grows a little at a time changes
  // the process's mappings at every step, and each change holds up every
  // other thread's first touch of a new page. Growing by 16 MB at a time
  // makes those changes rare: an empty run prepares in about two thirds of
  // the time. (The pages are still only taken when used.)
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

int EndProgram(int status) {
  if (kChecksLeaks) return status;
  // The command has closed its files and written its output. The prepared
  // tables go with the process: ending here without the static destructors
  // saves walking every table only to free it.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace varnel
