// Bindings: small records of pointers into ReferenceData, made once by a
// mode in its preparation, so that grouping never looks a table up by name.
// Each takes its pointers from the needs its mode resolved (Bind) or
// resolves its own kNeeds (Make), and returns true only when every pointer
// was found (and the evaluator pointer, where kept, is set); pointers found
// before a missing one stay set, but the binding counts as unbound.
#ifndef VN_REFDATA_BINDINGS_H_
#define VN_REFDATA_BINDINGS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/needs.h"
#include "refdata/referencedata.h"

namespace vn {

class RuleEvaluator;

// Exact, case-sensitive probes that never insert; nullptr when absent.
const ListMap* FindList(const ReferenceData& data, std::string_view name);
const TriggerMap* FindTriggerMap(const ReferenceData& data, std::string_view triggerSet,
                                 std::string_view codeType);
const TriggerList* FindTriggerList(const ReferenceData& data, std::string_view triggerSet,
                                   std::string_view codeType, std::string_view value);
// The trigger list of `value` in a bound map; nullptr when map or value is absent.
const TriggerList* FindTriggers(const TriggerMap* map, std::string_view value);
// The value of `code` in a list, or nullptr.
inline const int32_t* FindListValue(const ListMap* list, std::string_view code) {
  return list == nullptr ? nullptr : FindIn(*list, code);
}

// The entry of a code in a list, or nullptr. A blank code is a deleted one
// and is in no list, even when the list holds the empty item: rule
// evaluation, code marking and the qualifier test all look codes up so.
inline const ListMap::value_type* FindCodeEntry(const ListMap* list, std::string_view code) {
  if (list == nullptr || code.empty()) return nullptr;
  auto it = list->find(code);
  return it == list->end() ? nullptr : &*it;
}

// A code is a qualifier when it is a key of one of the qualifier lists
// (null entries are passed over); a blank code never is.
inline bool IsQualifierIn(std::span<const ListMap* const> lists, std::string_view code) {
  for (const ListMap* list : lists) {
    if (FindCodeEntry(list, code) != nullptr) return true;
  }
  return false;
}

// "Core1" / "ICD": the primary-diagnosis triggers.
struct DiagnosisTriggers {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerMap* Map = nullptr;
  static constexpr Need kNeeds[] = {need::kCore1Icd};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
  bool Bound() const { return Evaluator != nullptr && Map != nullptr; }
};

// "Core1" / "OPCS" and the list "ProcHier": the dominant-procedure triggers.
struct ProcedureTriggers {
  bool IsBound = false;
  const RuleEvaluator* Evaluator = nullptr;
  const ListMap* ProcHier = nullptr;
  const TriggerMap* Map = nullptr;
  static constexpr Need kNeeds[] = {need::kCore1Opcs, need::kProcHier};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
};

// The qualifier lists "Approach" and "Site" used when codes are deleted.
struct CodeDeletion {
  bool IsBound = false;
  const ListMap* Site = nullptr;
  const ListMap* Approach = nullptr;
  static constexpr Need kNeeds[] = {need::kApproach, need::kSite};
  bool Bind(const NeedResolver& found);
  bool Make(const ReferenceData& data);
  // A code is a qualifier when it is a key of either list; a blank code
  // never is.
  bool IsQualifier(std::string_view code) const;
};

// The combination table with what replacing a combination needs.
// Needs the qualifier lists, which it reads through the code deletion.
struct CombinationReplacer {
  bool IsBound = false;
  const RuleEvaluator* Evaluator = nullptr;
  const CombinationTable* Table = nullptr;
  const CodeDeletion* Deletion = nullptr;
  static constexpr Need kNeeds[] = {need::kApproach, need::kSite};
  bool Bind(const RuleEvaluator* evaluator, const CodeDeletion* deletion, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion, const ReferenceData& data);
};

// "Core4" / "ICD", "Core4" / "OPCS" and the list "MTPH".
struct TraumaTriggers {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerMap* Icd = nullptr;
  const TriggerMap* Opcs = nullptr;
  const ListMap* Mtph = nullptr;
  static constexpr Need kNeeds[] = {need::kCore4Icd, need::kCore4Opcs, need::kMtph};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
  bool Bound() const { return Evaluator && Icd && Opcs && Mtph; }
};

// "Core7" / "Default" / "0" and "Core3" / "HRG6".
struct BurnTriggers {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerList* Burns = nullptr;
  const TriggerMap* Hrg6 = nullptr;
  static constexpr Need kNeeds[] = {need::kCore7Burns, need::kCore3Hrg6};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
  bool Bound() const { return Evaluator && Burns && Hrg6; }
};

// "Core5" / "Default" / "0": the global exception.
struct ExceptionTriggers {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerList* Exceptions = nullptr;
  static constexpr Need kNeeds[] = {need::kCore5Exception};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
  bool Bound() const { return Evaluator && Exceptions; }
};

// "PBC1" / "ICD".
struct PbcTriggers {
  const TriggerMap* Map = nullptr;
  const RuleEvaluator* Evaluator = nullptr;
  static constexpr Need kNeeds[] = {need::kPbc1Icd};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
  bool Bound() const { return Map && Evaluator; }
};

// The lists "ProcHier", "DiagHier" and "PNCO" used to form a spell.
struct SpellHierarchies {
  bool IsBound = false;
  const ListMap* Pnco = nullptr;
  const ListMap* DiagHier = nullptr;
  const ListMap* ProcHier = nullptr;
  static constexpr Need kNeeds[] = {need::kProcHier, need::kDiagHier, need::kPnco};
  bool Bind(const NeedResolver& found);
  bool Make(const ReferenceData& data);
};

// "USPC1" / "TRETSPEF" and "USPC3" / "SPC".
struct SpcTriggers {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerMap* Uspc1 = nullptr;
  const TriggerMap* Uspc3 = nullptr;
  // The list of "SPC3" in Uspc3 (null when it lacks it), the fallback every
  // episode without an SPC1 match searches: found once when bound.
  const TriggerList* Fallback = nullptr;
  static constexpr Need kNeeds[] = {need::kUspc1, need::kUspc3};
  bool Bind(const RuleEvaluator* evaluator, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const ReferenceData& data);
  bool Bound() const { return Evaluator && Uspc1 && Uspc3; }
};

// One unbundling trigger set with its "OPCS" trigger values.
struct UnbundlingGroup {
  std::string Name;  // the trigger set, for the trace
  const TriggerMap* Triggers = nullptr;
  bool IsRehab = false;  // "Urehab": its HRGs carry the rehabilitation days
};

// Appends one group per name, in order; false at the first name whose
// trigger set or "OPCS" code type is missing.
bool MakeUnbundlingGroups(const ReferenceData& data, const std::vector<std::string_view>& names,
                          std::vector<UnbundlingGroup>* groups);
// The same from resolved needs (trigger sets with their "OPCS" code type).
bool BindUnbundlingGroups(const NeedResolver& found, std::span<const Need> sets,
                          std::vector<UnbundlingGroup>* groups);

// The admitted-care unbundling triggers: two group lists and the
// specialty triggers of "UNPCC" / "TRETSPEF".
struct UnbundlingTriggers {
  std::vector<UnbundlingGroup> First;   // Uassess, UChem1, UChem2, UDrugs, URad
  const TriggerMap* Specialty = nullptr;  // absent when there is no "UNPCC"
  std::vector<UnbundlingGroup> Second;  // URadiot1, URadiot2, Urehab, URenal
  const RuleEvaluator* Evaluator = nullptr;
  const CodeDeletion* Deletion = nullptr;
  static constexpr Need kNeeds[] = {need::kUassess, need::kUChem1, need::kUChem2, need::kUDrugs, need::kURad, need::kUnpcc,
                                     need::kURadiot1, need::kURadiot2, need::kUrehab, need::kURenal};
  bool Bind(const RuleEvaluator* evaluator, const CodeDeletion* deletion, const NeedResolver& found);
  bool Make(const RuleEvaluator* evaluator, const CodeDeletion* deletion, const ReferenceData& data);
};

}  // namespace vn

#endif  // VN_REFDATA_BINDINGS_H_
