#include "refdata/tablerows.h"

#include <utility>

namespace vn {

std::string RuleLineItem(std::string_view dataItem, std::string_view listName, std::string_view toColumn) {
  if (dataItem == "Diagnosis" && listName.find("_CC") != std::string_view::npos) return "DiagnosisCC";
  if (dataItem == "EpiDur" && toColumn == "4") return "EpiDurArray";
  return std::string(dataItem);
}

void DeriveRuleLine(RuleLine& line) {
  line.Kind = DataItemKind(line.DataItem);
  line.IsProcedureItem = StartsWith(line.DataItem, "Procedure");
  line.OldItem = line.DataItem + "Old";
  line.DataHash = FieldNameHash(line.DataItem);
  line.OldHash = FieldNameHash(line.OldItem);
  line.DataNumber = static_cast<int16_t>(FieldNumberOf(line.DataItem));
  line.OldNumber = static_cast<int16_t>(FieldNumberOf(line.OldItem));
}

void AppendTriggerRow(TriggerList& list, const RuleSet* gate, TriggerEntry entry) {
  if (list.empty() || list.back().Gate != gate) list.push_back(TriggerGroup{gate, {}});
  list.back().Entries.push_back(std::move(entry));
}

}  // namespace vn
