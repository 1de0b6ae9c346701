#include "engine/dominant.h"

#include "refdata/bindings.h"

namespace vn {

DominantCode FindDominantCode(std::span<const std::string> codes, const DominantSearch& search) {
  DominantCode best;
  int32_t floor = search.Above;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string& code = codes[i];
    if (!search.Prefix.empty() && !StartsWith(code, search.Prefix)) continue;
    const ListMap::value_type* entry = FindCodeEntry(search.Ranks, code);
    if (entry == nullptr || entry->second <= floor) continue;
    floor = entry->second;
    best = DominantCode{&code, i, entry->second};
  }
  return best;
}

}  // namespace vn
