// What the loader makes of one rule row and one trigger row, in one place
// for the loader and for tables built in memory (tests, benchmarks).
#ifndef VN_REFDATA_TABLEROWS_H_
#define VN_REFDATA_TABLEROWS_H_

#include <string>
#include <string_view>

#include "refdata/referencedata.h"

namespace vn {

// The data item a rule line reads: a "Diagnosis" line over a complications
// list (one with "_CC" in its name) reads "DiagnosisCC", an "EpiDur" line
// whose To column is "4" the day-count array "EpiDurArray"; any other line
// the item it names.
std::string RuleLineItem(std::string_view dataItem, std::string_view listName, std::string_view toColumn);

// Sets the members of `line` that follow from its DataItem (Kind,
// IsProcedureItem, OldItem), so that evaluation needs no name lookups.
void DeriveRuleLine(RuleLine& line);

// Appends one trigger row to the list of its trigger value: into the last
// group when that group has the same gate, else as a new group. Rows of one
// gate form a group only while they follow each other.
void AppendTriggerRow(TriggerList& list, const RuleSet* gate, TriggerEntry entry);

}  // namespace vn

#endif  // VN_REFDATA_TABLEROWS_H_
