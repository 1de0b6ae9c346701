// The reference-data names the grouping modes bind, each spelled once.
//
// A mode lists the names it needs, in the order it binds them; preparing
// it resolves the list in that order and stops at the first name the data
// lacks (see NeedResolver). `varnel tables check` reads the same lists, so
// what the tool reports missing is what preparation would stop at.
#ifndef VN_REFDATA_NEEDS_H_
#define VN_REFDATA_NEEDS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/referencedata.h"

namespace vn {

enum class NeedKind : uint8_t {
  kList,             // a list of Lists.csv.enc
  kTriggerMap,       // a trigger set with one code type
  kTriggerList,      // ... and one trigger value
  kTriggerMapIfSet,  // a trigger set's code type, needed only when the set is there at all
};

struct Need {
  NeedKind Kind = NeedKind::kList;
  std::string_view Name = {};      // list name or trigger set
  std::string_view CodeType = {};  // trigger kinds
  std::string_view Value = {};     // kTriggerList
  friend constexpr bool operator==(const Need&, const Need&) = default;
};

namespace need {

constexpr Need List(std::string_view name) { return {.Kind = NeedKind::kList, .Name = name}; }
constexpr Need Triggers(std::string_view set, std::string_view codeType) {
  return {.Kind = NeedKind::kTriggerMap, .Name = set, .CodeType = codeType};
}
constexpr Need TriggerValue(std::string_view set, std::string_view codeType, std::string_view value) {
  return {.Kind = NeedKind::kTriggerList, .Name = set, .CodeType = codeType, .Value = value};
}
constexpr Need TriggersIfSet(std::string_view set, std::string_view codeType) {
  return {.Kind = NeedKind::kTriggerMapIfSet, .Name = set, .CodeType = codeType};
}

// Lists.
inline constexpr Need kApproach = List("Approach");  // qualifiers
inline constexpr Need kSite = List("Site");          // qualifiers
inline constexpr Need kProcHier = List("ProcHier");
inline constexpr Need kDiagHier = List("DiagHier");
inline constexpr Need kPnco = List("PNCO");
inline constexpr Need kMtph = List("MTPH");
inline constexpr Need kNccHier = List("NCCHier");
inline constexpr Need kPccHier = List("PCCHier");

// Core HRG triggers.
inline constexpr Need kCore1Icd = Triggers("Core1", "ICD");
inline constexpr Need kCore1Opcs = Triggers("Core1", "OPCS");
inline constexpr Need kCore3Hrg6 = Triggers("Core3", "HRG6");
inline constexpr Need kCore4Icd = Triggers("Core4", "ICD");
inline constexpr Need kCore4Opcs = Triggers("Core4", "OPCS");
inline constexpr Need kCore5Default = Triggers("Core5", "Default");
inline constexpr Need kCore5Exception = TriggerValue("Core5", "Default", "0");
inline constexpr Need kCore6Mainspef = Triggers("Core6", "MAINSPEF");
inline constexpr Need kCore7Burns = TriggerValue("Core7", "Default", "0");
inline constexpr Need kAbp1Hrg7 = Triggers("ABP1", "HRG7");
inline constexpr Need kPbc1Icd = Triggers("PBC1", "ICD");

// Unbundled HRGs.
inline constexpr Need kUspc1 = Triggers("USPC1", "TRETSPEF");
inline constexpr Need kUspc2 = Triggers("USPC2", "TRETSPEF");
inline constexpr Need kUspc3 = Triggers("USPC3", "SPC");
inline constexpr Need kUnpcc = TriggersIfSet("UNPCC", "TRETSPEF");
inline constexpr Need kUassess = Triggers("Uassess", "OPCS");
inline constexpr Need kUChem1 = Triggers("UChem1", "OPCS");
inline constexpr Need kUChem2 = Triggers("UChem2", "OPCS");
inline constexpr Need kUDrugs = Triggers("UDrugs", "OPCS");
inline constexpr Need kURad = Triggers("URad", "OPCS");
inline constexpr Need kURadiot1 = Triggers("URadiot1", "OPCS");
inline constexpr Need kURadiot2 = Triggers("URadiot2", "OPCS");
inline constexpr Need kUrehab = Triggers("Urehab", "OPCS");
inline constexpr Need kURenal = Triggers("URenal", "OPCS");

// The other modes' triggers.
inline constexpr Need kEmCombination = Triggers("EM", "Combination");
inline constexpr Need kEmPatientGroup = Triggers("EM", "AEPatGroup");
inline constexpr Need kAcc1Units = Triggers("ACC1", "ACC_CCUF");
inline constexpr Need kPcc1Activity = Triggers("PCC1", "CCAC");
inline constexpr Need kPcc2Hrg6 = Triggers("PCC2", "HRG6");
inline constexpr Need kNcc1Activity = Triggers("NCC1", "CCAC");
inline constexpr Need kRenalModality = Triggers("Renal", "RenalMod");

// The qualifier lists, in the order rule evaluation binds them.
inline constexpr Need kQualifiers[] = {kApproach, kSite};
// The unbundling trigger sets, tried in this order for every procedure: the
// first list, then (in admitted care after the specialty HRG) the second.
inline constexpr Need kUnbundlingFirst[] = {kUassess, kUChem1, kUChem2, kUDrugs, kURad};
inline constexpr Need kUnbundlingSecond[] = {kURadiot1, kURadiot2, kUrehab, kURenal};

}  // namespace need

// Resolves a list of needs against the tables, in order, stopping at the
// first one the tables lack. Bindings take their pointers from it, so a
// binding can only hold what its mode declared: asking for a name that is
// not in the list finds nothing and makes the resolution incomplete.
class NeedResolver {
 public:
  NeedResolver(const ReferenceData& data, std::span<const Need> needs);

  const ReferenceData& Data() const { return data_; }
  // The first need the tables lack; null when every one was found.
  const Need* FirstMissing() const { return missing_; }
  // Every need was found and nothing undeclared was asked for.
  bool Complete() const { return missing_ == nullptr && !undeclared_; }

  // What was found for `need`; null when it was missing, lies after the
  // first missing one, is of another kind, or is not in the list (a
  // kTriggerMapIfSet whose set is absent is found, and is null).
  const ListMap* List(const Need& need) const;
  const TriggerMap* Triggers(const Need& need) const;
  const TriggerList* TriggerValues(const Need& need) const;

 private:
  const void* Found(const Need& need, NeedKind kind) const;

  const ReferenceData& data_;
  std::span<const Need> needs_;
  std::vector<const void*> found_;  // one per resolved need, in order
  const Need* missing_ = nullptr;
  mutable bool undeclared_ = false;
};

// Whether the tables hold `need` (a kTriggerMapIfSet whose set is absent
// counts as held).
bool HasNeed(const ReferenceData& data, const Need& need);

// The need in words for a data manager, with the file that should hold it
// and, for trigger names, which part the tables lack.
std::string DescribeNeed(const ReferenceData& data, const Need& need);

}  // namespace vn

#endif  // VN_REFDATA_NEEDS_H_
