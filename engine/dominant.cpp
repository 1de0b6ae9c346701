#include "engine/dominant.h"

#include <string>

#include "refdata/bindings.h"

namespace vn {

namespace {

void TraceDominant(TraceSink* trace, const DominantSearch& search, const DominantCode& found) {
  if (!found) {
    const std::string words = "no code ranks in " + std::string(search.Hierarchy);
    TraceNote(trace, words);
    return;
  }
  const std::string rank = Decimal(found.Rank);
  trace->Fact(TraceFact{.Kind = TraceKind::kDominant,
                        .Subject = search.Hierarchy,
                        .Value = *found.Code,
                        .Detail = rank,
                        .Position = static_cast<int32_t>(found.Position)});
}

}  // namespace

DominantCode FindDominantCode(std::span<const std::string> codes, const DominantSearch& search,
                              TraceSink* trace) {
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
  if (trace != nullptr) [[unlikely]] TraceDominant(trace, search, best);
  return best;
}

}  // namespace vn
