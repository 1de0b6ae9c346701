#include "plugin/version.h"

// Generated at configure time (cmake/package.cmake); only this file
// includes it, so a new revision recompiles nothing else.
#include "vn_2122_build.h"

namespace vn {

std::string_view BuildDescription() { return VN_2122_BUILD; }

}  // namespace vn
