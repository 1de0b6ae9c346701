// The dominant code of a multi-valued item: the code that ranks highest in
// a hierarchy list. Every dominant-code search of the grouping steps is this
// one, so that they all treat blank (deleted) codes alike.
#ifndef VN_ENGINE_DOMINANT_H_
#define VN_ENGINE_DOMINANT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/trace.h"
#include "refdata/referencedata.h"

namespace vn {

struct DominantSearch {
  const ListMap* Ranks = nullptr;  // code to rank; an unbound list finds nothing
  int32_t Above = -1;              // only ranks strictly greater count
  std::string_view Prefix = {};    // only codes that begin with it count
  std::string_view Hierarchy = {}; // the list's name, for the trace ("ProcHier")
};

struct DominantCode {
  const std::string* Code = nullptr;  // null when no code ranks
  std::size_t Position = 0;           // 0-based, in the searched codes
  int32_t Rank = 0;
  explicit operator bool() const { return Code != nullptr; }
};

// The first code of the strictly greatest rank above `search.Above`. A
// blank code is a deleted one: it never ranks, whatever the list holds.
// The code found (or that none ranks) is reported to `trace`, if any.
DominantCode FindDominantCode(std::span<const std::string> codes, const DominantSearch& search,
                              TraceSink* trace = nullptr);

}  // namespace vn

#endif  // VN_ENGINE_DOMINANT_H_
