// Preparation: load the reference data afresh, register the modes and let
// each mode bind itself to the new tables.
#ifndef VN_PLUGIN_PREPARATION_H_
#define VN_PLUGIN_PREPARATION_H_

#include <functional>
#include <memory>
#include <span>

#include "plugin/moderegistry.h"
#include "refdata/referencedata.h"

namespace vn {

// Fills a fresh ReferenceData; true when it loaded.
using ReferenceLoader = std::function<bool(ReferenceData&)>;

// Contract:
//  1. `load` fills a fresh ReferenceData. When it fails (or throws), the
//     result is false and nothing changes: `data`, `registry` and every
//     mode keep what an earlier preparation gave them.
//  2. Otherwise every mode of `modes` is registered under its Name(), in
//     the given order; a name already present keeps its entry.
//  3. Every registered mode is prepared against the fresh tables in
//     ascending order of name, each one even after another failed; a mode
//     that throws counts as failed.
//  4. `data` then holds the fresh tables and the earlier ones are freed
//     (no mode is bound to them any longer).
//  Result: true when the load and every mode's Prepare succeeded.
//  Not to be called while requests are being grouped.
bool PrepareModes(const ReferenceLoader& load, std::span<IModeProcessor* const> modes,
                  std::unique_ptr<ReferenceData>& data, ModeRegistry& registry);

}  // namespace vn

#endif  // VN_PLUGIN_PREPARATION_H_
