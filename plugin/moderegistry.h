// The processor's map from mode name to mode.
#ifndef VN_PLUGIN_MODEREGISTRY_H_
#define VN_PLUGIN_MODEREGISTRY_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "modes/modeprocessor.h"

namespace vn {

// Mode name (compared byte-wise, ascending) to a mode the registry does not
// own. Filled by preparation; only read while requests are grouped.
using ModeRegistry = std::map<std::string, IModeProcessor*, std::less<>>;

// The mode registered under `name` (exact, case-sensitive), or nullptr.
inline IModeProcessor* FindMode(const ModeRegistry& registry, std::string_view name) {
  auto it = registry.find(name);
  return it == registry.end() ? nullptr : it->second;
}

}  // namespace vn

#endif  // VN_PLUGIN_MODEREGISTRY_H_
