// The shape every grouping request takes in memory, whatever the mode: one
// spell with its episodes, each a GroupingRecord of named text fields, a
// success flag and the errors reported against it.
#ifndef VN_MODEL_RECORD_H_
#define VN_MODEL_RECORD_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/fieldnames.h"
#include "model/text.h"
#include "model/trace.h"

namespace vn {

// An ordered map from field name to a value, ascending byte-wise by name:
// where a record keeps the names kKnownFields lacks (see FieldStore).
//
// Contract:
//  - References returned by Get/Find stay valid for the life of the map,
//    also when other names are inserted later (entries are never moved), so
//    a step may hold the "Procedure" list while it appends to another list.
//  - Nothing is ever removed; a copy of the map copies every entry.
//  - Iteration (ForEach) visits names in ascending byte-wise order.
//
// Grouping looks fields up far more often than it walks them, so entries
// live in blocks that double in size and never move, found through a small
// open-addressing hash index; the name order is built only when walked. A
// record of a few dozen fields costs four or five allocations beyond its
// texts, and none when it is cleared and filled again.
template <class V>
class SortedTextMap {
  struct Entry {
    std::string first;
    V second;
    uint32_t hash = 0;
  };
  static constexpr uint32_t kFirstBlock = 32;  // room for most records, found without arithmetic
  static constexpr std::size_t kFirstIndex = 32;
  // What Clear keeps: the first four blocks, the index they need, and
  // texts and lists of ordinary length.
  static constexpr uint32_t kKeptEntries = kFirstBlock * 15;
  static constexpr std::size_t kKeptIndex = 1024;
  static constexpr std::size_t kKeptText = 256;
  static constexpr std::size_t kKeptListLength = 256;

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
  const V* Find(std::string_view name) const { return FindValue(name, FieldNameHash(name)); }
  const V* Find(const FieldKey& key) const { return FindValue(key.Name(), key.Hash()); }
  V* Find(std::string_view name) { return const_cast<V*>(FindValue(name, FieldNameHash(name))); }
  V* Find(const FieldKey& key) { return const_cast<V*>(FindValue(key.Name(), key.Hash())); }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  bool Contains(const FieldKey& key) const { return Find(key) != nullptr; }

  // Find-or-insert: an absent name is inserted with an empty value.
  V& Get(std::string_view name) { return GetHashed(name, FieldNameHash(name)); }
  V& Get(const FieldKey& key) { return GetHashed(key.Name(), key.Hash()); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Empties the map as if it were new, but keeps its blocks, its index and
  // the room of its texts, so that filling it again with a record of the
  // same shape allocates nothing. A map that grew unusually large gives
  // its room back instead (a reused map holds no more than a typical one).
  void Clear() {
    if (count_ == 0) return;  // nothing in use, and the index already empty
    if (count_ > kKeptEntries || index_.size() > kKeptIndex) {
      Release();
      return;
    }
    // The names stay (out of use): a record of the same shape brings the
    // same names back in the same places, and then they need no copy.
    for (uint32_t i = 0; i < count_; ++i) {
      Entry& entry = At(i);
      if (entry.first.capacity() > kKeptText) std::string().swap(entry.first);
      ClearValue(entry.second);
    }
    count_ = 0;
    std::fill(index_.begin(), index_.end(), uint64_t{0});
  }

  // Visits (name, value) pairs in ascending order of name.
  template <class F>
  void ForEach(F&& visit) const {
    std::vector<uint32_t> order(count_);
    for (uint32_t i = 0; i < count_; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return std::string_view(At(a).first) < At(b).first; });
    for (uint32_t index : order) {
      const Entry& entry = At(index);
      visit(entry.first, entry.second);
    }
  }

 private:
  V& GetHashed(std::string_view name, uint32_t hash) {
    std::size_t empty = 0;  // where the probe ended: the new entry's slot
    if (Entry* found = const_cast<Entry*>(FindEntry(name, hash, &empty))) return found->second;
    Entry& entry = Append();
    if (!EqualText(entry.first, name)) entry.first.assign(name.data(), name.size());
    entry.hash = hash;
    if (static_cast<std::size_t>(count_) * 2 > index_.size()) {
      Reindex(index_.empty() ? kFirstIndex : index_.size() * 2);
    } else {
      index_[empty] = (static_cast<uint64_t>(hash) << 32) | count_;
    }
    return entry.second;
  }

  static void ClearText(std::string& text) {
    if (text.capacity() > kKeptText) {
      std::string().swap(text);
    } else {
      text.clear();
    }
  }
  static void ClearValue(std::string& text) { ClearText(text); }
  static void ClearValue(TextList& list) {
    if (list.capacity() > kKeptListLength) {
      TextList().swap(list);
    } else {
      list.clear();
    }
  }

  const V* FindValue(std::string_view name, uint32_t hash) const {
    const Entry* entry = FindEntry(name, hash);
    return entry == nullptr ? nullptr : &entry->second;
  }

  // Block b holds kFirstBlock << b entries, starting at entry number
  // kFirstBlock * (2^b - 1).
  static int BlockOf(uint32_t index) { return std::bit_width(index / kFirstBlock + 1) - 1; }
  static uint32_t BlockStart(int block) { return kFirstBlock * ((1u << block) - 1); }
  static uint32_t BlockSize(int block) { return kFirstBlock << block; }

  const Entry& At(uint32_t index) const {
    if (index < kFirstBlock) [[likely]] return first_[index];
    const int block = BlockOf(index);
    return blocks_[block][index - BlockStart(block)];
  }
  Entry& At(uint32_t index) { return const_cast<Entry&>(static_cast<const SortedTextMap*>(this)->At(index)); }

  Entry& Append() {
    const int block = BlockOf(count_);
    if (static_cast<std::size_t>(block) == blocks_.size()) {
      blocks_.reserve(blocks_.size() + 1);  // before the block, so that a failure leaks nothing
      blocks_.push_back(new Entry[BlockSize(block)]);
      first_ = blocks_.front();
    }
    return At(count_++);
  }

  // The entry of `name`, or nullptr with *empty (when given) the empty
  // slot the probe ended at.
  const Entry* FindEntry(std::string_view name, uint32_t hash, std::size_t* empty = nullptr) const {
    if (index_.empty()) return nullptr;
    const std::size_t mask = index_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const uint64_t held = index_[slot];
      if (held == 0) {
        if (empty != nullptr) *empty = slot;
        return nullptr;
      }
      if (static_cast<uint32_t>(held >> 32) != hash) continue;
      const Entry& entry = At(static_cast<uint32_t>(held) - 1);
      if (EqualText(entry.first, name)) return &entry;
    }
  }

  // Enters entry `index` into the hash index. A slot holds the entry's hash
  // above its number + 1 (0 for an empty slot), so that a probe passes
  // other names without reading their entries.
  void Place(uint32_t index) {
    const std::size_t mask = index_.size() - 1;
    const uint32_t hash = At(index).hash;
    std::size_t slot = hash & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = (static_cast<uint64_t>(hash) << 32) | (index + 1);
  }
  void Reindex(std::size_t slots) {
    index_.assign(slots, 0);
    for (uint32_t i = 0; i < count_; ++i) Place(i);
  }

  void CopyFrom(const SortedTextMap& other) {
    for (uint32_t i = 0; i < other.count_; ++i) Append() = other.At(i);
    index_ = other.index_;
  }
  void StealFrom(SortedTextMap& other) noexcept {
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    first_ = other.first_;
    other.first_ = nullptr;
    count_ = other.count_;
    other.count_ = 0;
    index_ = std::move(other.index_);
    other.index_.clear();
  }
  void Release() {
    for (Entry* block : blocks_) delete[] block;
    blocks_.clear();
    first_ = nullptr;
    count_ = 0;
    index_.clear();
  }

  // The blocks made so far; held by pointer, so that moving a map (and the
  // records set aside for reuse) moves three words, not the entries.
  std::vector<Entry*> blocks_;
  Entry* first_ = nullptr;  // blocks_[0], where there is one
  uint32_t count_ = 0;          // entries in use, in insertion order
  std::vector<uint64_t> index_;  // open-addressing hash index, power-of-two size
};

// The fields of a record of one sort (single values or lists): name to
// value, with the contract of SortedTextMap (references stay valid for the
// life of the store, nothing is removed, a copy copies every entry,
// ForEach visits names in ascending byte-wise order).
//
// A known name (kKnownFields) has a slot of its own, at its number, in one
// array made when the first known field is set; other names go to a
// SortedTextMap beside it. A key made by the compiler reaches its slot with
// an indexed load and a bit test; a name given as text is looked up in the
// index of known names first. Clearing keeps the room of the slots, so a
// record of the same shape fills them again without allocating.
//
// Texts are cleared lazily: Clear only forgets which slots are in use, and
// a slot taken again is emptied then (Get) or overwritten whole (FieldMap's
// Set, which copies a value into the room of the last one without a
// call). Clear walks only the slots whose text may have grown beyond
// kKeptText (those handed out for change, or set with a long value), so
// that no slot keeps more room than that. Lists are emptied by Clear.
template <class V>
class FieldStore {
  static constexpr std::size_t kWords = (static_cast<std::size_t>(kKnownFieldCount) + 63) / 64;
  static constexpr bool kLazy = std::is_same_v<V, std::string>;

 protected:
  // What Clear keeps of a value: texts and lists of ordinary length.
  static constexpr std::size_t kKeptText = 256;
  static constexpr std::size_t kKeptListLength = 256;

 public:
  FieldStore() = default;
  FieldStore(const FieldStore& other) {
    CopySlotsFrom(other);
    CopyOthersFrom(other);
  }
  FieldStore& operator=(const FieldStore& other) {
    if (this != &other) {
      ClearSlots();
      CopySlotsFrom(other);
      CopyOthersFrom(other);
    }
    return *this;
  }
  FieldStore(FieldStore&& other) noexcept { StealFrom(other); }
  FieldStore& operator=(FieldStore&& other) noexcept {
    if (this != &other) StealFrom(other);
    return *this;
  }
  ~FieldStore() = default;

  // Read-only lookup: nullptr when the name is absent; the store is unchanged.
  const V* Find(std::string_view name) const { return Find(FieldKey(name)); }
  const V* Find(const FieldKey& key) const {
    if (key.Known()) return Holds(key.Number()) ? &slots_[key.Number()] : nullptr;
    return others_ == nullptr ? nullptr : others_->Find(key);
  }
  V* Find(std::string_view name) { return Find(FieldKey(name)); }
  V* Find(const FieldKey& key) {
    if (key.Known()) {
      const int number = key.Number();
      if (!Holds(number)) return nullptr;
      Touch(number);
      return &slots_[number];
    }
    return others_ == nullptr ? nullptr : others_->Find(key);
  }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  bool Contains(const FieldKey& key) const { return Find(key) != nullptr; }

  // Find-or-insert: an absent name is inserted with an empty value.
  V& Get(std::string_view name) { return Get(FieldKey(name)); }
  V& Get(const FieldKey& key) {
    if (!key.Known()) {
      if (others_ == nullptr) others_ = std::make_unique<SortedTextMap<V>>();
      return others_->Get(key);
    }
    const int number = key.Number();
    if (!Holds(number)) {
      Hold(number);
      if constexpr (kLazy) ClearValue(slots_[number]);  // what the slot held before Clear
    }
    Touch(number);
    return slots_[number];
  }

  std::size_t size() const { return count_ + (others_ == nullptr ? 0 : others_->size()); }
  bool empty() const { return size() == 0; }

 protected:
  // Known slot `number`, in use, holding whatever it held (what the last
  // request left in it, when it was not in use): for a caller that
  // overwrites the whole value and then calls Noted.
  V& Overwritten(int number) {
    if (!Holds(number)) Hold(number);
    return slots_[number];
  }
  // After a slot's text was written other than through Get: a text whose
  // room grew beyond kKeptText is looked at again by Clear.
  void Noted(int number, std::size_t capacity) {
    if (capacity > kKeptText) Touch(number);
  }

 public:
  // Empties the store as if it were new, but keeps the room of its values
  // (texts and lists of ordinary length) and of its other names.
  void Clear() {
    ClearSlots();
    if (others_ != nullptr) others_->Clear();
  }

  // Visits (name, value) pairs in ascending order of name.
  template <class F>
  void ForEach(F&& visit) const {
    std::vector<std::pair<const std::string*, const V*>> all;
    all.reserve(size());
    EachHeld([&](int number) { all.emplace_back(&KnownFieldText(number), &slots_[number]); });
    if (others_ != nullptr) {
      others_->ForEach([&](const std::string& name, const V& value) { all.emplace_back(&name, &value); });
    }
    // Both parts come in order of name; merged, they stay so.
    std::inplace_merge(all.begin(), all.begin() + count_, all.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
    for (const auto& [name, value] : all) visit(*name, *value);
  }

 private:
  bool Holds(int number) const { return (held_[number / 64] >> (number % 64)) & 1; }
  void Hold(int number) {
    if (slots_ == nullptr) [[unlikely]] MakeSlots();
    held_[number / 64] |= uint64_t{1} << (number % 64);
    ++count_;
  }
  [[gnu::noinline]] void MakeSlots() { slots_ = std::make_unique<V[]>(kKnownFieldCount); }
  // A text handed out for change may grow: Clear looks at it again.
  void Touch(int number) {
    if constexpr (kLazy) touched_[number / 64] |= uint64_t{1} << (number % 64);
  }

  // Calls `each` with the number of every slot in use, in ascending order.
  template <class F>
  void EachHeld(F&& each) const {
    for (std::size_t word = 0; word < kWords; ++word) {
      for (uint64_t bits = held_[word]; bits != 0; bits &= bits - 1) {
        each(static_cast<int>(word * 64 + std::countr_zero(bits)));
      }
    }
  }

  static void ClearValue(std::string& text) {
    if (text.capacity() > kKeptText) {
      std::string().swap(text);
    } else {
      text.clear();
    }
  }
  static void ClearValue(TextList& list) {
    if (list.capacity() > kKeptListLength) {
      TextList().swap(list);
    } else {
      list.clear();
    }
  }

  // Texts stay as they are (Get empties a slot it takes again), but none
  // keeps more room than kKeptText; lists are emptied.
  void ClearSlots() {
    if constexpr (kLazy) {
      for (std::size_t word = 0; word < kWords; ++word) {
        for (uint64_t bits = touched_[word]; bits != 0; bits &= bits - 1) {
          std::string& text = slots_[word * 64 + std::countr_zero(bits)];
          if (text.capacity() > kKeptText) std::string().swap(text);
        }
        touched_[word] = 0;
      }
    } else {
      if (count_ == 0) return;
      EachHeld([this](int number) { ClearValue(slots_[number]); });
    }
    std::fill(std::begin(held_), std::end(held_), uint64_t{0});
    count_ = 0;
  }
  // Into an empty set of slots.
  void CopySlotsFrom(const FieldStore& other) {
    if (other.count_ == 0) return;
    if (slots_ == nullptr) slots_ = std::make_unique<V[]>(kKnownFieldCount);
    other.EachHeld([&](int number) {
      slots_[number] = other.slots_[number];
      Touch(number);
    });
    std::copy(std::begin(other.held_), std::end(other.held_), std::begin(held_));
    count_ = other.count_;
  }
  void CopyOthersFrom(const FieldStore& other) {
    if (other.others_ == nullptr) {
      if (others_ != nullptr) others_->Clear();
    } else if (others_ == nullptr) {
      others_ = std::make_unique<SortedTextMap<V>>(*other.others_);
    } else {
      *others_ = *other.others_;
    }
  }
  void StealFrom(FieldStore& other) noexcept {
    slots_ = std::move(other.slots_);
    // Word by word: std::copy of the two small arrays becomes calls to
    // memmove (the arrays of two stores may be the same), and records are
    // moved as they are set aside for reuse and handed out again.
    for (std::size_t word = 0; word < kWords; ++word) {
      held_[word] = other.held_[word];
      other.held_[word] = 0;
      touched_[word] = other.touched_[word];
      other.touched_[word] = 0;
    }
    count_ = other.count_;
    other.count_ = 0;
    others_ = std::move(other.others_);
  }

  std::unique_ptr<V[]> slots_;  // kKnownFieldCount values, by number; made at the first known field
  uint64_t held_[kWords] = {};  // which slots are in use
  // Texts only: the slots whose text may hold more room than kKeptText (in
  // use or not); every other slot's text holds no more.
  uint64_t touched_[kWords] = {};
  uint32_t count_ = 0;          // how many
  // The names kKnownFields lacks, made at the first of them: held by
  // pointer, so that moving a record (as SpellData sets records aside)
  // moves a few words.
  std::unique_ptr<SortedTextMap<V>> others_;
};

// Single-valued fields of a record.
class FieldMap : public FieldStore<std::string> {
 public:
  // "Set": find or insert, then overwrite. The slot may hold what the
  // last request left in it: a value that fits in the bytes it holds is
  // copied over them and the rest cut off, inline and without a call (a
  // key made by the compiler reaches its slot with constants); the rest is
  // left to SetLonger, which is out of line: inlined with a short literal,
  // std::string::assign draws a false overlap warning from GCC 12. A name
  // given as text is resolved to its key first.
  void Set(std::string_view name, std::string_view value);
  void Set(const FieldKey& key, std::string_view value) {
    if (key.Known()) [[likely]] {
      std::string& text = Overwritten(key.Number());
      const std::size_t length = value.size();
      if (length <= text.size()) [[likely]] {
        CopyShortText(text.data(), value.data(), length);
        text.erase(length);
        return;
      }
    }
    SetLonger(key, value);
  }

  // Find-or-insert for reading: an absent name is inserted with an empty
  // value, as by Get, but a present one is not handed out for change, so
  // Clear need not look at its text again.
  [[gnu::always_inline]] const std::string& Read(const FieldKey& key) {
    if (const std::string* value = std::as_const(*this).Find(key)) [[likely]] return *value;
    return ReadAbsent(key);
  }

  // "Add": insert only when absent, so that a value from the request wins.
  // Returns true when the field was inserted.
  bool Add(std::string_view name, std::string_view value) { return Add(FieldKey(name), value); }
  bool Add(const FieldKey& key, std::string_view value) {
    if (Contains(key)) return false;
    Set(key, value);
    return true;
  }
  // The value, or the empty text when absent (the map is unchanged).
  std::string_view ValueOr(std::string_view name, std::string_view fallback = {}) const {
    return Or(Find(name), fallback);
  }
  std::string_view ValueOr(const FieldKey& key, std::string_view fallback = {}) const {
    return Or(Find(key), fallback);
  }

 private:
  [[gnu::noinline]] const std::string& ReadAbsent(const FieldKey& key) { return Get(key); }
  // Set for a name not known, or a value longer than what its slot holds.
  void SetLonger(const FieldKey& key, std::string_view value);
  static std::string_view Or(const std::string* value, std::string_view fallback) {
    return value == nullptr ? fallback : std::string_view(*value);
  }
};

// Multi-valued fields of a record: name to list of texts in insertion order.
class FieldListMap : public FieldStore<TextList> {};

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

// One spell or one episode. Copying copies all members.
struct GroupingRecord {
  bool Success = false;
  std::vector<GroupingError> Errors;
  FieldMap Fields;
  FieldListMap Lists;
  // Where the steps that group this record report what they do; none for
  // an ordinary request (see model/trace.h). Not owned.
  TraceSink* Trace = nullptr;

  // Makes the record what a new one is (no success, errors, fields, lists
  // or trace), keeping the room it has for the next one.
  void Clear();
};

// One grouping request as a mode sees it.
//
// Invariants: SpellOutput points at Spell or at an element of Episodes;
// Episodes is not resized once the request has been read, so pointers into
// it (SpellOutput, EpisodeRefs) stay valid for the whole request.
//
// One SpellData may answer request after request: Clear makes it what a
// new one is, and keeps the records' room (their episodes too, set aside
// for AddEpisode), so that a request like the last allocates little.
struct SpellData {
  SpellData() : SpellOutput(&Spell) {}
  SpellData(const SpellData&) = delete;
  SpellData& operator=(const SpellData&) = delete;

  // Appends an empty episode, one that Clear set aside when there is one.
  GroupingRecord& AddEpisode();
  // As new: an empty spell, no episodes or references, SpellOutput at Spell.
  void Clear();

  GroupingRecord Spell;
  GroupingRecord* SpellOutput;
  std::vector<GroupingRecord> Episodes;
  std::vector<GroupingRecord*> EpisodeRefs;

 private:
  // Cleared episodes kept for AddEpisode (no more than kKeptEpisodes).
  static constexpr std::size_t kKeptEpisodes = 128;
  std::vector<GroupingRecord> spare_;
};

}  // namespace vn

#endif  // VN_MODEL_RECORD_H_
