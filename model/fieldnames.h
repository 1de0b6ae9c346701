// The field names the code knows, each with a number fixed at compile
// time: the data items of the catalogue (with their kind) and the working
// fields the grouping steps keep on a record. A record holds these fields in
// slots indexed by the number, and only other names (members of a request
// that no step reads, names a rule brings at run time) in a hashed map.
//
//   constexpr FieldKey kHrg = KnownKey("HRG");   // number found by the compiler
//   record.Fields.ValueOr(kHrg);                 // one indexed load
//
// A name made at run time (FieldKey(name)) finds its number in an index
// the compiler builds (a perfect hash: one slot, one comparison), so the
// same name reaches the same slot whichever way it is written.
#ifndef VN_MODEL_FIELDNAMES_H_
#define VN_MODEL_FIELDNAMES_H_

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "model/catalogue.h"
#include "model/text.h"

namespace vn {

// The seed of the field-name hash: drawn once per process, so that names a
// request chooses to collide under one seed do not collide in the process
// that reads them. Nothing visible depends on it (ForEach sorts by name).
uint64_t DrawFieldHashSeed() noexcept;
inline uint64_t FieldHashSeed() noexcept {
  static const uint64_t seed = DrawFieldHashSeed();
  return seed;
}

// The hash a record gives a field name (seeded, see FieldHashSeed).
inline uint32_t FieldNameHash(std::string_view name) noexcept {
  return static_cast<uint32_t>(HashText(name, FieldHashSeed()));
}

struct KnownField {
  std::string_view Name;
  ItemKind Kind;  // kItemUnknown for a working field, one that replies never show
};

// Every known field, in ascending byte-wise order of name (so that walking
// the numbers in order walks the names in order). A name is added here
// when code names it through KnownKey or Field<"...">(); the catalogue's
// data items are the entries of kind single or list.
inline constexpr KnownField kKnownFields[] = {
    {"ACCDays", kItemList},
    {"ACC_CCUF", kItemSingle},
    {"ACSD", kItemSingle},
    {"ADMIMETH", kItemSingle},
    {"ADMISORC", kItemSingle},
    {"AEPatGroup", kItemSingle},
    {"ALT_HRG", kItemSingle},
    {"ARSD", kItemSingle},
    {"AdmiType", kItemSingle},
    {"AdmiTypeNE", kItemSingle},
    {"Age", kItemSingle},
    {"AgeType", kItemSingle},
    {"Age_days", kItemSingle},
    {"BCSD", kItemSingle},
    {"BP", kItemList},
    {"BRSD", kItemSingle},
    {"BurnHRG", kItemUnknown},
    {"CCAC", kItemList},
    {"CCDate", kItemSingle},
    {"CCL2D", kItemSingle},
    {"CCL3D", kItemSingle},
    {"CC_Discharge_Date", kItemSingle},
    {"CC_Start_Date", kItemSingle},
    {"CLASSPAT", kItemSingle},
    {"CRITICALCAREDAYS", kItemSingle},
    {"Calc_CC_Days", kItemSingle},
    {"DGVP", kItemSingle},
    {"DISDATE", kItemSingle},
    {"DISDEST", kItemSingle},
    {"DISMETH", kItemSingle},
    {"DSD", kItemSingle},
    {"DiagHRG", kItemUnknown},
    {"Diagnosis", kItemList},
    {"DiagnosisCC", kItemList},
    {"DomCC", kItemUnknown},
    {"DomTraumaProcedure", kItemUnknown},
    {"EpiCount", kItemSingle},
    {"EpiDur", kItemSingle},
    {"EpiDurArray", kItemList},
    {"EpiDurV", kItemSingle},
    {"EpiDurValue", kItemSingle},
    {"ExceptHRG", kItemUnknown},
    {"ExcessBeddays", kItemSingle},
    {"FIRSTATT", kItemSingle},
    {"Flag", kItemSingle},
    {"GateTriggerField", kItemUnknown},
    {"GateTriggerPos", kItemUnknown},
    {"GestLen", kItemSingle},
    {"GroupingMethodFlag", kItemSingle},
    {"HBV", kItemSingle},
    {"HCV", kItemSingle},
    {"HIV", kItemSingle},
    {"HRG", kItemSingle},
    {"HRG_ERROR", kItemUnknown},
    {"Id", kItemSingle},
    {"Invest", kItemList},
    {"LSD", kItemSingle},
    {"Loopback1", kItemSingle},
    {"Loopback2", kItemSingle},
    {"Loopback3", kItemSingle},
    {"MAINSPEF", kItemSingle},
    {"NCC_CCUF", kItemSingle},
    {"NEOCARE", kItemSingle},
    {"NSD", kItemSingle},
    {"PBC", kItemSingle},
    {"PCC_CCUF", kItemSingle},
    {"PDiag", kItemSingle},
    {"PROCODET", kItemSingle},
    {"PSSAge", kItemSingle},
    {"PSSCLASSPAT", kItemSingle},
    {"PerWt", kItemSingle},
    {"PerWtBand", kItemSingle},
    {"ProcHRG", kItemUnknown},
    {"Procedure", kItemList},
    {"ProcedureOld", kItemList},
    {"REHABILITATIONDAYS", kItemSingle},
    {"RSD", kItemSingle},
    {"RenalAccess", kItemSingle},
    {"RenalBBV", kItemList},
    {"RenalMod", kItemSingle},
    {"RenalSite", kItemSingle},
    {"ReportingEpiDur", kItemSingle},
    {"SDiag", kItemSingle},
    {"SEX", kItemSingle},
    {"SPCDAYS", kItemSingle},
    {"SSC", kItemList},
    {"SpellEpiDurValue", kItemSingle},
    {"SpellExcessBeddays", kItemSingle},
    {"SpellReportFlag", kItemSingle},
    {"SpellReportingEpiDur", kItemSingle},
    {"SpellSSC", kItemList},
    {"SpellTrimpoint", kItemSingle},
    {"TRETSPEF", kItemSingle},
    {"TraumaHRG", kItemUnknown},
    {"Treat", kItemList},
    {"Trimpoint", kItemSingle},
    {"UnbundledHRG", kItemList},
};
inline constexpr int kKnownFieldCount = static_cast<int>(sizeof kKnownFields / sizeof kKnownFields[0]);

namespace detail {
constexpr bool KnownFieldsAscend() {
  for (int i = 1; i < kKnownFieldCount; ++i) {
    if (!(kKnownFields[i - 1].Name < kKnownFields[i].Name)) return false;
  }
  return true;
}
static_assert(KnownFieldsAscend(), "kKnownFields must ascend by name, each name once");
// Replies write known names without looking for bytes to escape.
constexpr bool KnownFieldsPlain() {
  for (const KnownField& field : kKnownFields) {
    for (char c : field.Name) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
  }
  return true;
}
static_assert(KnownFieldsPlain(), "known field names are letters, digits and underscores");
}  // namespace detail

// The number of a known name, worked out by the compiler; a name missing
// from kKnownFields does not compile.
consteval int KnownFieldNumber(std::string_view name) {
  for (int i = 0; i < kKnownFieldCount; ++i) {
    if (kKnownFields[i].Name == name) return i;
  }
  throw "the field is not in kKnownFields";  // NOLINT: a compile-time error, never thrown
}

namespace detail {
// The index of the known names: a perfect hash made by the compiler, so
// that finding a name takes one slot and one comparison, with no probe.
// A name's word is its first and last four bytes (overlapping in a name
// shorter than eight; the first, middle and last byte in one shorter than
// four) beside its length; the slot is the top bits of the word times a
// multiplier, the first of a fixed series under which no two known names
// meet. A slot holds a number + 1 (0 for a slot no known name takes).
inline constexpr int kKnownFieldSlotBits = 10;
inline constexpr std::size_t kKnownFieldSlots = std::size_t{1} << kKnownFieldSlotBits;
static_assert(kKnownFieldSlots >= 8 * static_cast<std::size_t>(kKnownFieldCount),
              "room enough that a multiplier without collisions turns up soon");
constexpr uint64_t KnownFieldWord(std::string_view name) {  // name not empty
  const std::size_t n = name.size();
  const auto byte = [name](std::size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(name[i])); };
  uint64_t word = 0;
  if (n < 4) {
    word = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
  } else if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
    word = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24) | (byte(n - 4) << 32) |
           (byte(n - 3) << 40) | (byte(n - 2) << 48) | (byte(n - 1) << 56);
  } else {
    uint32_t first, last;
    std::memcpy(&first, name.data(), 4);
    std::memcpy(&last, name.data() + n - 4, 4);
    word = first | (static_cast<uint64_t>(last) << 32);
  }
  return word + static_cast<uint64_t>(n) * 0xD6E8FEB86659FD93ull;
}
constexpr uint64_t KnownFieldMultiplier(int attempt) {
  return (0x9E3779B97F4A7C15ull + static_cast<uint64_t>(attempt) * 0x632BE59BD9B4E01Aull) | 1;
}
constexpr std::size_t KnownFieldSlot(std::string_view name, uint64_t multiplier) {  // name not empty
  return static_cast<std::size_t>((KnownFieldWord(name) * multiplier) >> (64 - kKnownFieldSlotBits));
}
struct KnownFieldIndex {
  uint8_t Slots[kKnownFieldSlots] = {};
  uint64_t Multiplier = 0;  // 0: no multiplier of the series separates the names
  std::size_t LongestName = 0;
};
constexpr KnownFieldIndex BuildKnownFieldIndex() {
  static_assert(kKnownFieldCount < 255, "a slot holds a number + 1 in a byte");
  for (int attempt = 0; attempt < 4096; ++attempt) {
    KnownFieldIndex index;
    index.Multiplier = KnownFieldMultiplier(attempt);
    bool apart = true;
    for (int number = 0; number < kKnownFieldCount && apart; ++number) {
      const std::string_view name = kKnownFields[number].Name;
      uint8_t& slot = index.Slots[KnownFieldSlot(name, index.Multiplier)];
      apart = slot == 0;
      slot = static_cast<uint8_t>(number + 1);
      if (name.size() > index.LongestName) index.LongestName = name.size();
    }
    if (apart) return index;
  }
  return KnownFieldIndex{};
}
inline constexpr KnownFieldIndex kKnownFieldIndex = BuildKnownFieldIndex();
static_assert(kKnownFieldIndex.Multiplier != 0, "no multiplier of the series separates the known names");
}  // namespace detail

// The number of `name`, or -1 for a name not in kKnownFields.
inline int FieldNumberOf(std::string_view name) noexcept {
  // (An empty name wraps round to a size beyond every known name.)
  if (name.size() - 1 >= detail::kKnownFieldIndex.LongestName) return -1;
  const int held = detail::kKnownFieldIndex.Slots[detail::KnownFieldSlot(name, detail::kKnownFieldIndex.Multiplier)];
  if (held == 0 || !EqualText(kKnownFields[held - 1].Name, name)) return -1;
  return held - 1;
}

// The name of known field `number` as a text that lives as long as the
// process (ForEach hands names out as std::string).
const std::string& KnownFieldText(int number);

// A field name with what finding it takes worked out once: its number when
// it is known, else its hash. Code that names a field by a literal uses a
// key made by the compiler (KnownKey, Field<"...">()); a key made at run
// time looks the number up once.
//
// The name is not copied: it must outlive the key (a literal does).
class FieldKey {
 public:
  // (A known name is not hashed: only names kKnownFields lacks are looked
  // for by hash.)
  explicit FieldKey(std::string_view name) noexcept
      : name_(name), hash_(0), number_(static_cast<int16_t>(FieldNumberOf(name))) {
    if (number_ < 0) hash_ = FieldNameHash(name);
  }
  // A key whose hash was worked out before, by a holder that keeps the
  // name's text and its FieldNameHash side by side (the text may move).
  FieldKey(std::string_view name, uint32_t hash) noexcept
      : name_(name), hash_(hash), number_(static_cast<int16_t>(FieldNumberOf(name))) {}
  // A key whose hash and number (FieldNumberOf) were worked out before, by
  // such a holder: made without a look-up.
  FieldKey(std::string_view name, uint32_t hash, int number) noexcept
      : name_(name), hash_(hash), number_(static_cast<int16_t>(number)) {
    assert(number == FieldNumberOf(name));
  }

  std::string_view Name() const { return name_; }
  // The name's FieldNameHash where the name is not known (a known name is
  // never looked for by hash; its key may hold 0).
  uint32_t Hash() const { return hash_; }
  // The name's number in kKnownFields; -1 when the name is not known.
  int Number() const { return number_; }
  bool Known() const { return number_ >= 0; }
  operator std::string_view() const { return name_; }

 private:
  friend consteval FieldKey KnownKey(std::string_view name);
  struct Numbered {};
  constexpr FieldKey(Numbered, std::string_view name, int number)
      : name_(name), hash_(0), number_(static_cast<int16_t>(number)) {}

  std::string_view name_;
  uint32_t hash_;
  int16_t number_;
};

// The key of a known name, made by the compiler.
consteval FieldKey KnownKey(std::string_view name) {
  return FieldKey(FieldKey::Numbered{}, name, KnownFieldNumber(name));
}

// The catalogue's kind of a key's field (kItemUnknown for a working field
// and for a name not known).
inline ItemKind KindOf(const FieldKey& key) { return key.Known() ? kKnownFields[key.Number()].Kind : kItemUnknown; }

}  // namespace vn

#endif  // VN_MODEL_FIELDNAMES_H_
