#include "plugin/preparation.h"

#include <utility>

namespace vn {
namespace {

bool LoadGuarded(const ReferenceLoader& load, ReferenceData& data) {
  try {
    return load(data);
  } catch (...) {
    return false;
  }
}

bool PrepareGuarded(IModeProcessor& mode, ReferenceData& data) {
  try {
    return mode.Prepare(data);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool PrepareModes(const ReferenceLoader& load, std::span<IModeProcessor* const> modes,
                  std::unique_ptr<ReferenceData>& data, ModeRegistry& registry) {
  auto fresh = std::make_unique<ReferenceData>();
  if (!LoadGuarded(load, *fresh)) return false;

  for (IModeProcessor* mode : modes) registry.try_emplace(mode->Name(), mode);

  bool prepared = true;
  for (auto& entry : registry) prepared = PrepareGuarded(*entry.second, *fresh) && prepared;

  // The modes are bound to the fresh tables now; the earlier ones go.
  std::swap(data, fresh);
  return prepared;
}

}  // namespace vn
