// Field keys for the names the grouping steps write in the code: each name
// hashed once, at its first use, instead of at every look-up.
//
//   record.Fields.Get(Field<"GateTriggerPos">());
#ifndef VN_ENGINE_FIELDKEYS_H_
#define VN_ENGINE_FIELDKEYS_H_

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "model/record.h"

namespace vn {

// A field name as a template argument (a string literal).
template <std::size_t N>
struct FieldName {
  constexpr FieldName(const char (&text)[N]) { std::copy_n(text, N, Chars); }  // NOLINT: implicit on purpose
  constexpr std::string_view View() const { return std::string_view(Chars, N - 1); }
  char Chars[N];
};

// The key of the field `Name`, one per name for the life of the process.
// (The argument object lives as long, so the key may view its text.)
template <FieldName Name>
const FieldKey& Field() {
  static const FieldKey key(Name.View());
  return key;
}

}  // namespace vn

#endif  // VN_ENGINE_FIELDKEYS_H_
