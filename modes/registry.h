// The registry of the grouping modes: each mode's name and factory, in
// registration order, and the order the schema lists them in. The
// processor, the schema writer and the tools all read it.
#ifndef VN_MODES_REGISTRY_H_
#define VN_MODES_REGISTRY_H_

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "modes/modekit.h"

namespace vn {

struct ModeEntry {
  std::string_view Name;
  std::unique_ptr<ModeBase> (*Make)();  // a new, unprepared mode object
};

// The seven modes in registration order: NRD, NAC, APC, NCC, ACC, EM, PCC.
std::span<const ModeEntry> RegisteredModes();

// The mode names in the order the schema lists them: APC, NAC, EM, ACC,
// NCC, PCC, NRD.
std::span<const std::string_view> SchemaModeOrder();

// A complete set of mode objects, one per registered mode, in registration
// order. Each call makes a new set that shares nothing with another, so
// that each prepared data set can have modes of its own.
std::vector<std::unique_ptr<ModeBase>> MakeModeSet();

}  // namespace vn

#endif  // VN_MODES_REGISTRY_H_
