// The plug-in's version and a description of the build, for the tools'
// --version and for summaries of grouping runs. Neither reaches the
// exports: CS_VersionMjr, CS_VersionMnr and Info report the same version
// from the macros of vn_2122.h.
#ifndef VN_PLUGIN_VERSION_H_
#define VN_PLUGIN_VERSION_H_

#include <string_view>

#include "plugin/vn_2122.h"

namespace vn {

// The project version, e.g. "1.0".
inline constexpr std::string_view kPluginVersion = VN_2122_VERSION;

// The source revision the build was configured from (git describe, or
// "unknown revision" outside a git tree), the build type and the compiler,
// e.g. "v1.0-4-g975fcd1, Release, GNU 12.2.0".
std::string_view BuildDescription();

}  // namespace vn

#endif  // VN_PLUGIN_VERSION_H_
