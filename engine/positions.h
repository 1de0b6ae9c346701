// Positions in a multi-valued item, as rule evaluation and code marking
// read them: the two must agree exactly on which values a line covers.
#ifndef VN_ENGINE_POSITIONS_H_
#define VN_ENGINE_POSITIONS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "refdata/referencedata.h"

namespace vn {

// 0-based half-open range of the 1-based inclusive window From..To of a
// rule line over a list of `size` values; empty when the window misses the
// list.
struct Window {
  std::size_t Begin;
  std::size_t End;
};

inline Window WindowOf(const RuleLine& line, std::size_t size) {
  const int64_t from = std::max<int64_t>(line.From, 1);
  const int64_t to = std::min<int64_t>(line.To, static_cast<int64_t>(size));
  if (to < from) return {0, 0};
  return {static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to)};
}

// The first 0-based position after the trigger at `position` (positions
// before the first value do not exist, so a negative trigger gives 0).
inline std::size_t AfterPosition(int32_t position) {
  const int64_t next = static_cast<int64_t>(position) + 1;
  return next < 0 ? 0 : static_cast<std::size_t>(next);
}

// The position right after the trigger at `position` in a list of `size`
// values; `size` when there is none.
inline std::size_t NextPosition(int32_t position, std::size_t size) {
  const int64_t next = static_cast<int64_t>(position) + 1;
  return next < 0 || next >= static_cast<int64_t>(size) ? size : static_cast<std::size_t>(next);
}

}  // namespace vn

#endif  // VN_ENGINE_POSITIONS_H_
