// A set of short texts laid out flat, for the large validation lists that
// every record's codes are checked against: each text of at most 15 bytes
// in a 16-byte slot of one array (its bytes, then its length), found by open
// addressing. A probe reads one slot whose address follows from the hash
// alone, so the probes of a record's codes can be asked for ahead
// (Prefetch) and their cache misses overlap. Longer texts are not held.
#ifndef VN_REFDATA_SHORTCODESET_H_
#define VN_REFDATA_SHORTCODESET_H_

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

}  // namespace vn

#endif  // VN_REFDATA_SHORTCODESET_H_
