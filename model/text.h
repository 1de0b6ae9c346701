// Small text utilities shared by every layer: hashed containers keyed by
// text with lookups by std::string_view (no temporary strings on the hot
// path), the decimal reading rule used for record fields, and ASCII case
// conversion.
#ifndef VN_MODEL_TEXT_H_
#define VN_MODEL_TEXT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vn {

using TextList = std::vector<std::string>;

// Transparent hash so that hashed tables keyed by std::string can be probed
// with a std::string_view without building a std::string. The keys are
// short (codes, field and rule names), where FNV-1a is cheaper than the
// library's general-purpose hash.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : s) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
  }
};

// Node-based: references to values stay valid when the table grows, which
// the reference tables rely on (rule lines point at lists, triggers at rules).
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Looks `key` up in a TextMap without inserting; nullptr when absent.
template <class V>
const V* FindIn(const TextMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The record-field number rule: optional leading white space, an optional
// sign, then decimal digits up to the first other character. Text without
// any digit reads as 0. Values beyond the signed 32-bit range saturate.
int32_t LeadingInt(std::string_view text);

// As LeadingInt, but reports whether the text held a digit at all (`false`
// leaves *value unchanged) and whether the value fitted in 32 bits.
// Returns true only when a digit was found; *inRange tells about overflow.
bool ParseLeadingInt(std::string_view text, int32_t* value, bool* inRange = nullptr);

// Decimal text of a number, with a leading "-" when negative.
std::string Decimal(int64_t value);

// ASCII upper-casing in place ("a".."z" become "A".."Z"; other bytes kept).
void UpperAscii(std::string& text);

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace vn

#endif  // VN_MODEL_TEXT_H_
