// Code deletion: procedure codes consumed by a grouping step are blanked
// (their entry becomes the empty text, so positions never shift), and
// procedure combinations are replaced by their combined code.
#ifndef VN_ENGINE_CODEDELETELOGIC_H_
#define VN_ENGINE_CODEDELETELOGIC_H_

#include <cstdint>

#include <boost/dynamic_bitset.hpp>

#include "engine/triggers.h"
#include "model/record.h"
#include "refdata/bindings.h"

namespace vn {

// One bit per entry of a "Procedure" list; marked entries are blanked together.
using MarkSet = boost::dynamic_bitset<>;

// After an unbundled match on the procedure at `position`: blanks the codes
// the gate and entry rules referred to, the triggering code and the
// qualifier codes that follow it. Does nothing when `deletion` is unbound.
// The list keeps its length. Each code blanked is reported to `trace`, if any.
void DeleteMatchedCodes(const CodeDeletion& deletion, int32_t position, const TriggerMatch& match,
                        TextList& procedures, TraceSink* trace = nullptr);

// Adds marks for the lines of `rules` whose data item is "Procedure": the
// in-list codes of a DataItemInList window, the open chain of a nested
// line, the qualifier after the trigger at `position` of a relative line,
// the code after it of a next line. With `markQualifiers` the qualifiers
// that go with a marked code are marked too. Other types mark nothing.
// Blank codes are passed over inside runs of qualifiers. `marks` grows to
// the list's length when shorter.
void MarkRuleCodes(const CodeDeletion& deletion, int32_t position, const RuleSet* rules,
                   const TextList& procedures, MarkSet& marks, bool markQualifiers);

// Replaces each procedure that has a combination whose rule holds by the
// combined code, blanking the codes the rule referred to. Writes
// "GateTriggerField" and "GateTriggerPos". False only when unbound.
bool ApplyCombinations(const CombinationReplacer& replacer, GroupingRecord& record);

}  // namespace vn

#endif  // VN_ENGINE_CODEDELETELOGIC_H_
