// The shape every grouping request takes in memory, whatever the mode: one
// spell with its episodes, each a GroupingRecord of named text fields, a
// success flag and the errors reported against it.
#ifndef VN_MODEL_RECORD_H_
#define VN_MODEL_RECORD_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/text.h"

namespace vn {

// An ordered map from field name to a value, ascending byte-wise by name.
//
// Contract:
//  - References returned by Get/Find stay valid for the life of the map,
//    also when other names are inserted later (entries are never moved), so
//    a step may hold the "Procedure" list while it appends to another list.
//  - Nothing is ever removed; a copy of the map copies every entry.
//  - Iteration (ForEach) visits names in ascending byte-wise order.
//
// Entries live in blocks that double in size and never move; a sorted index
// of entry numbers gives the name order. A record of a few dozen fields
// costs two or three allocations beyond its texts.
template <class V>
class SortedTextMap {
  using Entry = std::pair<std::string, V>;
  static constexpr uint32_t kFirstBlock = 16;
  static constexpr int kMaxBlocks = 26;  // room for about 2^30 entries

 public:
  SortedTextMap() = default;
  ~SortedTextMap() { Release(); }
  SortedTextMap(const SortedTextMap& other) { CopyFrom(other); }
  SortedTextMap& operator=(const SortedTextMap& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  SortedTextMap(SortedTextMap&& other) noexcept { StealFrom(other); }
  SortedTextMap& operator=(SortedTextMap&& other) noexcept {
    if (this != &other) {
      Release();
      StealFrom(other);
    }
    return *this;
  }

  // Read-only lookup: nullptr when the name is absent; the map is unchanged.
  const V* Find(std::string_view name) const {
    std::size_t pos = LowerBound(name);
    if (pos < order_.size()) {
      const Entry& entry = At(order_[pos]);
      if (entry.first == name) return &entry.second;
    }
    return nullptr;
  }
  V* Find(std::string_view name) {
    return const_cast<V*>(static_cast<const SortedTextMap*>(this)->Find(name));
  }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }

  // Find-or-insert: an absent name is inserted with an empty value.
  V& Get(std::string_view name) {
    std::size_t pos = LowerBound(name);
    if (pos < order_.size()) {
      Entry& entry = At(order_[pos]);
      if (entry.first == name) return entry.second;
    }
    Entry& entry = Append();
    entry.first.assign(name.data(), name.size());
    if (order_.capacity() == 0) order_.reserve(kFirstBlock);
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(pos), count_ - 1);
    return entry.second;
  }
  V& operator[](std::string_view name) { return Get(name); }

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

  // Visits (name, value) pairs in ascending order of name.
  template <class F>
  void ForEach(F&& visit) const {
    for (uint32_t index : order_) {
      const Entry& entry = At(index);
      visit(entry.first, entry.second);
    }
  }

 private:
  // Block b holds kFirstBlock << b entries, starting at entry number
  // kFirstBlock * (2^b - 1).
  static int BlockOf(uint32_t index) { return std::bit_width(index / kFirstBlock + 1) - 1; }
  static uint32_t BlockStart(int block) { return kFirstBlock * ((1u << block) - 1); }
  static uint32_t BlockSize(int block) { return kFirstBlock << block; }

  const Entry& At(uint32_t index) const {
    const int block = BlockOf(index);
    return blocks_[block][index - BlockStart(block)];
  }
  Entry& At(uint32_t index) {
    const int block = BlockOf(index);
    return blocks_[block][index - BlockStart(block)];
  }

  Entry& Append() {
    const int block = BlockOf(count_);
    if (blocks_[block] == nullptr) blocks_[block] = new Entry[BlockSize(block)];
    return At(count_++);
  }

  std::size_t LowerBound(std::string_view name) const {
    std::size_t lo = 0, hi = order_.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (std::string_view(At(order_[mid]).first) < name) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  void CopyFrom(const SortedTextMap& other) {
    for (uint32_t i = 0; i < other.count_; ++i) Append() = other.At(i);
    order_ = other.order_;
  }
  void StealFrom(SortedTextMap& other) noexcept {
    for (int b = 0; b < kMaxBlocks; ++b) {
      blocks_[b] = other.blocks_[b];
      other.blocks_[b] = nullptr;
    }
    count_ = other.count_;
    other.count_ = 0;
    order_ = std::move(other.order_);
    other.order_.clear();
  }
  void Release() {
    for (Entry*& block : blocks_) {
      delete[] block;
      block = nullptr;
    }
    count_ = 0;
    order_.clear();
  }

  Entry* blocks_[kMaxBlocks] = {};
  uint32_t count_ = 0;          // entries in use, in insertion order
  std::vector<uint32_t> order_;  // entry numbers sorted by name
};

// Single-valued fields of a record.
class FieldMap : public SortedTextMap<std::string> {
 public:
  // "Set": find or insert, then overwrite. (Out of line: inlined with a
  // short literal, std::string::assign draws a false overlap warning from
  // GCC 12.)
  void Set(std::string_view name, std::string_view value);

  // "Add": insert only when absent, so that a value from the request wins.
  // Returns true when the field was inserted.
  bool Add(std::string_view name, std::string_view value) {
    if (Contains(name)) return false;
    Set(name, value);
    return true;
  }
  // The value, or the empty text when absent (the map is unchanged).
  std::string_view ValueOr(std::string_view name, std::string_view fallback = {}) const {
    const std::string* value = Find(name);
    return value == nullptr ? fallback : std::string_view(*value);
  }
};

// Multi-valued fields of a record: name to list of texts in insertion order.
class FieldListMap : public SortedTextMap<TextList> {};

// Message numbers of the MessageTable (see model/catalogue.h for the texts).
enum MessageId : int32_t {
  kMsgNone = 0,
  kMsgFreeText = 1,
  kMsgIsBlank = 2,
  kMsgIsInvalid = 3,
  kMsgUZ01 = 4,
  kMsgUZ02 = 5,
  kMsgNotUnique = 6,
  kMsgTooManyEpisodes = 7,
  kMsgAgeRises = 8,
  kMsgAgeFalls = 9,
  kMsgInconsistent = 10,
  kMsgUZ05 = 11,
  kMsgUZ06 = 12,
  kMsgUZ14 = 13,
  kMsgUZ11 = 14,
  kMsgUZ21 = 15,
  kMsgUZ13 = 16,
  kMsgUZ03 = 17,
  kMsgUZ04 = 18,
  kMsgUZ15 = 19,
};

// Section numbers: which part of the request an error belongs to.
enum SectionId : int32_t {
  kSectionEpisode = 0,
  kSectionSpell = 1,
};

// One reported error. Made only through the three factory forms below.
struct GroupingError {
  std::string Field;
  std::string Value;   // with kMsgFreeText: the whole message
  std::string Index;   // 0-based position as decimal text, or empty
  int32_t MessageId = kMsgNone;
  int32_t SectionId = kSectionEpisode;

  // Free text: the message travels in Value; no index; section "episode".
  static GroupingError FreeText(std::string_view field, std::string_view message);
  // A table message without a position.
  static GroupingError Make(std::string_view field, std::string_view value, int32_t messageId,
                            int32_t sectionId);
  // A table message with a 0-based position (negative positions keep their sign).
  static GroupingError AtPosition(std::string_view field, std::string_view value, int32_t position,
                                  int32_t messageId, int32_t sectionId);
};

// One spell or one episode. Copying copies all four members.
struct GroupingRecord {
  bool Success = false;
  std::vector<GroupingError> Errors;
  FieldMap Fields;
  FieldListMap Lists;
};

// One grouping request as a mode sees it.
//
// Invariants: SpellOutput points at Spell or at an element of Episodes;
// Episodes is not resized once the request has been read, so pointers into
// it (SpellOutput, EpisodeRefs) stay valid for the whole request.
struct SpellData {
  SpellData() : SpellOutput(&Spell) {}
  SpellData(const SpellData&) = delete;
  SpellData& operator=(const SpellData&) = delete;

  GroupingRecord Spell;
  GroupingRecord* SpellOutput;
  std::vector<GroupingRecord> Episodes;
  std::vector<GroupingRecord*> EpisodeRefs;
};

}  // namespace vn

#endif  // VN_MODEL_RECORD_H_
