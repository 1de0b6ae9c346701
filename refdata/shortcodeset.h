// Two sets of short texts laid out flat for the validation lists.
//
// ShortCodeSet: for the large validation lists that
// every record's codes are checked against: each text of at most 15 bytes
// in a 16-byte slot of one array (its bytes, then its length), found by open
// addressing. A probe reads one slot whose address follows from the hash
// alone, so the probes of a record's codes can be asked for ahead
// (Prefetch) and their cache misses overlap. Longer texts are not held.
#ifndef VN_REFDATA_SHORTCODESET_H_
#define VN_REFDATA_SHORTCODESET_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "model/text.h"

namespace vn {

class ShortCodeSet {
 public:
  static constexpr std::size_t kMaxLength = 15;

  // Holds every text of `texts` of at most kMaxLength bytes.
  template <class Texts>
  void Build(const Texts& texts) {
    std::size_t slots = 16;
    int bits = 4;
    while (slots < texts.size() * 2) {
      slots *= 2;
      ++bits;
    }
    slots_.assign(slots, Slot{});
    mask_ = slots - 1;
    shift_ = 64 - bits;
    for (const auto& text : texts) {
      if (text.size() > kMaxLength) continue;
      const Slot key = SlotOf(text);
      std::size_t at = IndexOf(text);
      while (slots_[at].Words[1] != 0 && !(slots_[at] == key)) at = (at + 1) & mask_;
      slots_[at] = key;
    }
  }

  // Whether the set holds `text`; only for texts of at most kMaxLength bytes.
  bool Contains(std::string_view text) const {
    const Slot key = SlotOf(text);
    for (std::size_t at = IndexOf(text);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot == key) return true;
      if (slot.Words[1] == 0) return false;
    }
  }

  // Asks for the slot a probe of `text` reads first.
  void Prefetch(std::string_view text) const { __builtin_prefetch(&slots_[IndexOf(text)]); }

  bool Empty() const { return slots_.empty(); }

 private:
  // The text's bytes, zero-padded, with its length plus one in the last
  // byte: never all zero, which marks a free slot (the last word holds it).
  struct Slot {
    uint64_t Words[2] = {0, 0};
    bool operator==(const Slot& other) const {
      return ((Words[0] ^ other.Words[0]) | (Words[1] ^ other.Words[1])) == 0;
    }
  };
  static Slot SlotOf(std::string_view text) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, text.data(), text.size());
    bytes[15] = static_cast<unsigned char>(text.size() + 1);
    Slot slot;
    std::memcpy(slot.Words, bytes, 16);
    return slot;
  }
  std::size_t IndexOf(std::string_view text) const {
    return static_cast<std::size_t>((HashText(text) * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 63;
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
    std::size_t slots = 16;
    int bits = 4;
    while (slots < texts.size() * 2) {
      slots *= 2;
      ++bits;
    }
    words_.assign(slots, 0);
    mask_ = slots - 1;
    shift_ = 64 - bits;
    for (const auto& text : texts) {
      const uint64_t word = Pack(text);
      std::size_t at = IndexOf(word);
      while (words_[at] != 0 && words_[at] != word) at = (at + 1) & mask_;
      words_[at] = word;
    }
    return true;
  }

  // Whether the set holds `text` (of any length).
  bool Contains(std::string_view text) const {
    if (text.size() > kMaxLength || words_.empty()) return false;
    const uint64_t word = Pack(text);
    for (std::size_t at = IndexOf(word);; at = (at + 1) & mask_) {
      if (words_[at] == word) return true;
      if (words_[at] == 0) return false;
    }
  }

  // Asks for the word a probe of `text` reads first.
  void Prefetch(std::string_view text) const {
    if (text.size() <= kMaxLength && !words_.empty()) __builtin_prefetch(&words_[IndexOf(Pack(text))]);
  }

  bool Empty() const { return words_.empty(); }

 private:
  static uint64_t Pack(std::string_view text) { return PackShortText(text); }
  std::size_t IndexOf(uint64_t word) const {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::vector<uint64_t> words_;
  std::size_t mask_ = 0;
  int shift_ = 63;
};

// A map from very short texts to values, laid out as PackedCodeSet with the
// values in an array beside the words. Made only when every key is of at
// most 7 bytes (Build returns false otherwise).
template <class V>
class PackedCodeMap {
 public:
  static constexpr std::size_t kMaxLength = PackedCodeSet::kMaxLength;

  // Holds every (key, value) of `map`; false, holding nothing, when a key is
  // longer than kMaxLength.
  template <class Map>
  bool Build(const Map& map) {
    words_.clear();
    values_.clear();
    for (const auto& [key, value] : map) {
      if (key.size() > kMaxLength) return false;
    }
    std::size_t slots = 16;
    int bits = 4;
    while (slots < map.size() * 2) {
      slots *= 2;
      ++bits;
    }
    words_.assign(slots, 0);
    values_.assign(slots, V{});
    mask_ = slots - 1;
    shift_ = 64 - bits;
    for (const auto& [key, value] : map) {
      const uint64_t word = PackShortText(key);
      std::size_t at = IndexOf(word);
      while (words_[at] != 0 && words_[at] != word) at = (at + 1) & mask_;
      words_[at] = word;
      values_[at] = value;
    }
    return true;
  }

  bool Empty() const { return words_.empty(); }

  // The value of `key` (of any length), or nullptr.
  const V* Find(std::string_view key) const {
    if (key.size() > kMaxLength || words_.empty()) return nullptr;
    const uint64_t word = PackShortText(key);
    for (std::size_t at = IndexOf(word);; at = (at + 1) & mask_) {
      if (words_[at] == word) return &values_[at];
      if (words_[at] == 0) return nullptr;
    }
  }

 private:
  std::size_t IndexOf(uint64_t word) const {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  std::vector<uint64_t> words_;
  std::vector<V> values_;
  std::size_t mask_ = 0;
  int shift_ = 63;
};

}  // namespace vn

#endif  // VN_REFDATA_SHORTCODESET_H_
