// Trigger search and the two HRG derivations every admitted-care style
// grouping starts from: from the primary diagnosis and from the dominant
// procedure.
#ifndef VN_ENGINE_TRIGGERS_H_
#define VN_ENGINE_TRIGGERS_H_

#include <string_view>

#include "model/record.h"
#include "refdata/bindings.h"
#include "refdata/referencedata.h"

namespace vn {

class RuleEvaluator;

// The group and entry that matched, both null when nothing matched.
struct TriggerMatch {
  const TriggerGroup* Group = nullptr;
  const TriggerEntry* Entry = nullptr;
  explicit operator bool() const { return Entry != nullptr; }
};

// Walks the groups in order: the first group whose gate holds and, inside
// it, the first entry whose rule holds. A group whose gate holds but none of
// whose entries does lets the search go on. Gates and rules are evaluated
// with the same ExcludeDgvp flag. Returns true when something matched.
bool MatchTriggers(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                   bool excludeDgvp, TriggerMatch* match);

// Reports to the record's trace, if any, that `value` (`what` names it:
// "the primary diagnosis") is not a trigger value of the map searched.
void TraceTriggerAbsent(GroupingRecord& record, std::string_view what, std::string_view value);

// The HRG of the primary diagnosis into "DiagHRG" (kept when already there).
// True when the derivation could run, whether or not an HRG was found.
bool DeriveDiagHrg(const DiagnosisTriggers& triggers, GroupingRecord& episode);

// The dominant procedure into "DGVP" and its HRG into "ProcHRG".
// True when an HRG was found.
bool DeriveProcHrg(const ProcedureTriggers& triggers, GroupingRecord& episode);

}  // namespace vn

#endif  // VN_ENGINE_TRIGGERS_H_
