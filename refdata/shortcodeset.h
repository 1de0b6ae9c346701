// Short texts laid out flat in open-addressing tables (OpenSlots): the
// validation lists' sets, the packed sets and maps of very short texts, and
// the 16-byte keys (ShortTextKey) that the trigger index probes with too.
//
// ShortCodeSet: for the large validation lists that
// every record's codes are checked against: each text of at most 15 bytes
// in a 16-byte slot of one array (a ShortTextKey), found by open
// addressing. A probe reads one slot whose address follows from the hash
// alone, so the probes of a record's codes can be asked for ahead
// (Prefetch) and their cache misses overlap. Longer texts are not held.
#ifndef VN_REFDATA_SHORTCODESET_H_
#define VN_REFDATA_SHORTCODESET_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/text.h"

namespace vn {

// The shape of an open-addressing table: a power of two of slots, at least
// 16 and at least twice the entries, and the multiplicative step that turns
// a 64-bit hash into the slot a probe starts at. Probes go on to the next
// slot, wrapping round.
class OpenSlots {
 public:
  // Room for `count` entries.
  static OpenSlots For(std::size_t count) {
    OpenSlots shape;
    std::size_t slots = 16;
    int bits = 4;
    while (slots < count * 2) {
      slots *= 2;
      ++bits;
    }
    shape.mask_ = slots - 1;
    shape.shift_ = 64 - bits;
    return shape;
  }

  std::size_t size() const { return mask_ + 1; }
  std::size_t First(uint64_t hash) const { return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_); }
  std::size_t Next(std::size_t at) const { return (at + 1) & mask_; }

 private:
  std::size_t mask_ = 0;
  int shift_ = 63;
};

// A text of at most 15 bytes as a 16-byte key: its bytes, zero-padded,
// with its length plus one in the last byte, so that a key is never all
// zero, which marks a free slot (the last word holds it).
struct ShortTextKey {
  static constexpr std::size_t kMaxLength = 15;

  uint64_t Words[2] = {0, 0};

  // Only for texts of at most kMaxLength bytes.
  static ShortTextKey Of(std::string_view text) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, text.data(), text.size());
    bytes[15] = static_cast<unsigned char>(text.size() + 1);
    ShortTextKey key;
    std::memcpy(key.Words, bytes, 16);
    return key;
  }
  bool Free() const { return Words[1] == 0; }
  bool operator==(const ShortTextKey& other) const {
    return ((Words[0] ^ other.Words[0]) | (Words[1] ^ other.Words[1])) == 0;
  }
};

class ShortCodeSet {
 public:
  static constexpr std::size_t kMaxLength = ShortTextKey::kMaxLength;

  // Holds every text of `texts` of at most kMaxLength bytes.
  template <class Texts>
  void Build(const Texts& texts) {
    shape_ = OpenSlots::For(texts.size());
    slots_.assign(shape_.size(), ShortTextKey{});
    for (const auto& text : texts) {
      if (text.size() > kMaxLength) continue;
      const ShortTextKey key = ShortTextKey::Of(text);
      std::size_t at = shape_.First(HashText(text));
      while (!slots_[at].Free() && !(slots_[at] == key)) at = shape_.Next(at);
      slots_[at] = key;
    }
  }

  // Whether the set holds `text`; only for texts of at most kMaxLength bytes.
  bool Contains(std::string_view text) const {
    const ShortTextKey key = ShortTextKey::Of(text);
    for (std::size_t at = shape_.First(HashText(text));; at = shape_.Next(at)) {
      const ShortTextKey& slot = slots_[at];
      if (slot == key) return true;
      if (slot.Free()) return false;
    }
  }

  // Asks for the slot a probe of `text` reads first.
  void Prefetch(std::string_view text) const { __builtin_prefetch(&slots_[shape_.First(HashText(text))]); }

  bool Empty() const { return slots_.empty(); }

 private:
  std::vector<ShortTextKey> slots_;
  OpenSlots shape_;
};

// A text of at most 7 bytes packed with its length into one 64-bit word:
// its bytes in the low bytes (little-endian loads, the ends of a text of 2
// to 7 bytes read as two overlapping pieces), its length plus one in the
// top byte. Never 0, which marks a free slot of the packed tables below.
inline uint64_t PackShortText(std::string_view text) {
  static_assert(std::endian::native == std::endian::little, "the packing reads bytes little-endian");
  const std::size_t n = text.size();
  const char* p = text.data();
  uint64_t word = 0;
  if (n >= 4) {
    uint32_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    word = low | (static_cast<uint64_t>(high) << ((n - 4) * 8));
  } else if (n >= 2) {
    uint16_t low = 0;
    uint16_t high = 0;
    std::memcpy(&low, p, 2);
    std::memcpy(&high, p + n - 2, 2);
    word = low | (static_cast<uint64_t>(high) << ((n - 2) * 8));
  } else if (n == 1) {
    word = static_cast<unsigned char>(p[0]);
  }
  return word | (static_cast<uint64_t>(n + 1) << 56);
}

template <class V>
class PackedCodeMap;

// A set of very short texts, for validation lists whose values are all of
// at most 7 bytes (codes, classes, day counts): each text packed with its
// length into one 64-bit word of one array, found by open addressing from
// the word itself. A probe packs the text with two loads, multiplies once
// and compares words: no text hash and no byte comparison. A set whose
// list holds a longer text is not made (Build returns false).
class PackedCodeSet {
 public:
  static constexpr std::size_t kMaxLength = 7;

  // Holds every text of `texts`; false, holding nothing, when one is longer
  // than kMaxLength.
  template <class Texts>
  bool Build(const Texts& texts) {
    words_.clear();
    for (const auto& text : texts) {
      if (text.size() > kMaxLength) return false;
    }
    Reserve(texts.size());
    for (const auto& text : texts) Insert(text);
    return true;
  }

  // Whether the set holds `text` (of any length).
  bool Contains(std::string_view text) const { return SlotOf(text) != kAbsent; }

  // Asks for the word a probe of `text` reads first.
  void Prefetch(std::string_view text) const {
    if (text.size() <= kMaxLength && !words_.empty()) __builtin_prefetch(&words_[shape_.First(PackShortText(text))]);
  }

  bool Empty() const { return words_.empty(); }

 private:
  template <class V>
  friend class PackedCodeMap;
  static constexpr std::size_t kAbsent = SIZE_MAX;

  // Empty room for `count` texts.
  void Reserve(std::size_t count) {
    shape_ = OpenSlots::For(count);
    words_.assign(shape_.size(), 0);
  }
  // The slot `text` (of at most kMaxLength bytes) is put in, or was in.
  std::size_t Insert(std::string_view text) {
    const uint64_t word = PackShortText(text);
    std::size_t at = shape_.First(word);
    while (words_[at] != 0 && words_[at] != word) at = shape_.Next(at);
    words_[at] = word;
    return at;
  }
  // The slot holding `text`, or kAbsent.
  std::size_t SlotOf(std::string_view text) const {
    if (text.size() > kMaxLength || words_.empty()) return kAbsent;
    const uint64_t word = PackShortText(text);
    for (std::size_t at = shape_.First(word);; at = shape_.Next(at)) {
      if (words_[at] == word) return at;
      if (words_[at] == 0) return kAbsent;
    }
  }

  std::vector<uint64_t> words_;
  OpenSlots shape_;
};

// A map from very short texts to values: its keys a PackedCodeSet, the
// values in an array beside the set's words. Made only when every key is
// of at most 7 bytes (Build returns false otherwise).
template <class V>
class PackedCodeMap {
 public:
  static constexpr std::size_t kMaxLength = PackedCodeSet::kMaxLength;

  // Holds every (key, value) of `map`; false, holding nothing, when a key is
  // longer than kMaxLength.
  template <class Map>
  bool Build(const Map& map) {
    keys_.words_.clear();
    values_.clear();
    for (const auto& [key, value] : map) {
      if (key.size() > kMaxLength) return false;
    }
    keys_.Reserve(map.size());
    values_.assign(keys_.words_.size(), V{});
    for (const auto& [key, value] : map) values_[keys_.Insert(key)] = value;
    return true;
  }

  bool Empty() const { return keys_.Empty(); }

  // The value of `key` (of any length), or nullptr.
  const V* Find(std::string_view key) const {
    const std::size_t at = keys_.SlotOf(key);
    return at == PackedCodeSet::kAbsent ? nullptr : &values_[at];
  }

 private:
  PackedCodeSet keys_;
  std::vector<V> values_;
};

}  // namespace vn

#endif  // VN_REFDATA_SHORTCODESET_H_
