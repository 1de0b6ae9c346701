// Field keys for the names the grouping steps write in the code: each name's
// number found by the compiler (model/fieldnames.h), so that a look-up is
// an indexed load; a name missing from kKnownFields does not compile.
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

// The key of the field `Name`, made by the compiler. (The argument object
// lives as long as the process, so the key may view its text.)
template <FieldName Name>
const FieldKey& Field() {
  static constexpr FieldKey key = KnownKey(Name.View());
  return key;
}

}  // namespace vn

#endif  // VN_ENGINE_FIELDKEYS_H_
