// Small text utilities shared by every layer: hashed containers keyed by
// text with lookups by std::string_view (no temporary strings on the hot
// path), the decimal reading rule used for record fields, and ASCII case
// conversion.
#ifndef VN_MODEL_TEXT_H_
#define VN_MODEL_TEXT_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vn {

using TextList = std::vector<std::string>;

// Eight bytes of a text at a time, as one 64-bit word: each function marks
// the bytes of `word` it looks for in their high bit. Whether any is marked
// is exact, and so is the lowest mark (on a little-endian load, the first
// such byte of the eight); marks above the lowest may be false, from a
// borrow, so callers ask no more than that.
namespace textwords {
inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

// The bytes equal to `c`.
inline uint64_t BytesOf(uint64_t word, char c) noexcept {
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighs;
}
// The quotes and backslashes: where a JSON string may end or hold an escape.
inline uint64_t QuotesAndBackslashes(uint64_t word) noexcept { return BytesOf(word, '"') | BytesOf(word, '\\'); }
// The bytes a JSON string cannot hold as they stand: a quote, a backslash
// or a control byte (below 0x20).
inline uint64_t UnplainBytes(uint64_t word) noexcept {
  return QuotesAndBackslashes(word) | ((word - kOnes * 0x20) & ~word & kHighs);
}
}  // namespace textwords

// A fast hash for the short texts the tables and records are keyed by
// (codes, field and rule names): whole 8-byte words instead of a byte loop,
// mixed by multiplication. Only ever compared within one process. A seed
// that a request cannot know (see FieldHashSeed in model/record.h) keeps
// names from being chosen to collide.
inline uint64_t HashText(std::string_view text, uint64_t seed = 0) noexcept {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  std::size_t n = text.size();
  uint64_t hash = seed ^ (n * kMul);
  auto mix = [&hash](uint64_t word) {
    hash ^= word;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  };
  while (n > 16) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    mix(word);
    p += 8;
    n -= 8;
  }
  // The last 1 to 16 bytes: two words that may overlap.
  if (n >= 8) {
    uint64_t first, last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + n - 8, 8);
    mix(first);
    mix(last);
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    mix((static_cast<uint64_t>(first) << 32) | last);
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    mix(byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16));
  }
  return hash ^ (hash >> 29);
}

// Transparent hash so that hashed tables keyed by std::string can be probed
// with a std::string_view without building a std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return static_cast<std::size_t>(HashText(s)); }
};

// Equality of two texts. The keys are mostly codes of 3 to 16 bytes: those
// are compared as two (possibly overlapping) words each, inline, instead of
// through a call to memcmp.
inline bool EqualText(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 16) return std::memcmp(p, q, n) == 0;
    uint64_t p0, p1, q0, q1;
    std::memcpy(&p0, p, 8);
    std::memcpy(&p1, p + n - 8, 8);
    std::memcpy(&q0, q, 8);
    std::memcpy(&q1, q + n - 8, 8);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  if (n >= 4) {
    uint32_t p0, p1, q0, q1;
    std::memcpy(&p0, p, 4);
    std::memcpy(&p1, p + n - 4, 4);
    std::memcpy(&q0, q, 4);
    std::memcpy(&q1, q + n - 4, 4);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  // 0 to 3 bytes: the first, middle and last cover them all.
  return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// memcpy, without a call for the short texts records and replies are made
// of: two (possibly overlapping) words from the text's first and last
// bytes. `to` may overlap `from` when it starts at or before it (a text
// moved within its own room): no byte is written before it is read.
inline void CopyShortText(char* to, const char* from, std::size_t length) noexcept {
  if (length >= 8 && length <= 16) {
    uint64_t first, last;
    std::memcpy(&first, from, 8);
    std::memcpy(&last, from + length - 8, 8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + length - 8, &last, 8);
  } else if (length >= 4 && length < 8) {
    uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + length - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + length - 4, &last, 4);
  } else if (length > 0 && length < 4) {
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  } else if (length > 16) {
    std::memmove(to, from, length);
  }
}

// Transparent equality to go with TextHash.
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return EqualText(a, b); }
};

// Node-based: references to values stay valid when the table grows, which
// the tables keyed by name rely on (rule lines point at lists, triggers at
// rules, and tables are built up while pointers into them are held).
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, TextEqual>;
using TextSet = std::unordered_set<std::string, TextHash, TextEqual>;

// Looks `key` up in a hashed map keyed by text without inserting; nullptr
// when absent.
template <class Map>
const typename Map::mapped_type* FindIn(const Map& map, std::string_view key) {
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

// The text between double quotes, as messages for a reader show a name.
inline std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out.append(text);
  out += '"';
  return out;
}

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace vn

#endif  // VN_MODEL_TEXT_H_
