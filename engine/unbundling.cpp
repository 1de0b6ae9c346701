#include "engine/unbundling.h"

#include <algorithm>
#include <string>

#include "engine/codedeletelogic.h"
#include "engine/fieldkeys.h"
#include "engine/ruleevaluator.h"
#include "model/outcome.h"

namespace vn {

std::string_view DayCount(const GroupingRecord& record, const FieldKey& field) {
  const std::string* days = record.Fields.Find(field);
  if (days == nullptr || days->empty() || *days == "0") return "1";
  return *days;
}

bool HandleUnbundledMatch(const UnbundlingPass& pass, const UnbundlingGroup& group, const TriggerMatch& match,
                          int32_t position, GroupingRecord& record) {
  TextList& procedures = record.Lists.Get(Field<"Procedure">());
  TextList& unbundled = record.Lists.Get(Field<"UnbundledHRG">());
  const TriggerEntry& entry = *match.Entry;
  // Read before the deletion at the end blanks it.
  const std::string& code = procedures[static_cast<std::size_t>(position)];
  bool ok = true;
  if (entry.Hrg == kErrorHrg) {
    ok = false;
    if (pass.ReportCodingErrors) {
      if (entry.ErrorCode == "UZ05") {
        record.Errors.push_back(
            GroupingError::AtPosition("Procedure", code, position, kMsgUZ05, kSectionEpisode));
      } else if (entry.ErrorCode == "UZ06") {
        record.Errors.push_back(
            GroupingError::AtPosition("Procedure", code, position, kMsgUZ06, kSectionEpisode));
      }
    }
    unbundled.emplace_back(kErrorHrg);
  } else if (group.IsRehab) {
    std::string text = entry.Hrg;
    text += '*';
    text += DayCount(record, Field<"REHABILITATIONDAYS">());
    unbundled.push_back(std::move(text));
  } else {
    unbundled.push_back(entry.Hrg);
  }
  if (record.Trace != nullptr) [[unlikely]] {
    record.Trace->Fact(TraceFact{.Kind = TraceKind::kUnbundled,
                                 .Subject = unbundled.back(),
                                 .Value = code,
                                 .Detail = entry.ErrorCode,
                                 .Row = entry.Source,
                                 .Position = position});
  }
  if (code.find('+') != std::string::npos) record.Lists.Get(Field<"ProcedureOld">()).push_back(code);
  DeleteMatchedCodes(*pass.Deletion, position, match, procedures, record.Trace);
  return ok;
}

void UnbundlingIndex::Build(std::span<const std::vector<UnbundlingGroup>* const> passes) {
  codes_.clear();
  for (std::size_t pass = 0; pass < passes.size(); ++pass) {
    const std::vector<UnbundlingGroup>* groups = passes[pass];
    if (groups == nullptr) continue;
    for (std::size_t g = 0; g < groups->size(); ++g) {
      const UnbundlingGroup& group = (*groups)[g];
      if (group.Triggers == nullptr) continue;
      const Groups bit = pass < kPassesTold ? Groups{1} << (32 * pass + std::min<std::size_t>(g, 31)) : 0;
      for (const auto& [code, list] : *group.Triggers) codes_[code] |= bit;
    }
  }
}

bool MatchUnbundlingGroups(const UnbundlingPass& pass, int32_t position, GroupingRecord& record, bool* result,
                           uint32_t keyed) {
  const TextList& procedures = record.Lists.Get(Field<"Procedure">());
  const std::vector<UnbundlingGroup>& groups = *pass.Groups;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if ((keyed & (uint32_t{1} << std::min<std::size_t>(g, 31))) == 0) continue;
    const UnbundlingGroup& group = groups[g];
    const TriggerList* triggers =
        FindTriggers(group.Triggers, procedures[static_cast<std::size_t>(position)]);
    if (triggers == nullptr) continue;
    TraceStep step(record.Trace, group.Name);
    TriggerMatch match;
    if (!MatchTriggers(*pass.Evaluator, record, *triggers, false, &match)) continue;
    if (!HandleUnbundledMatch(pass, group, match, position, record)) *result = false;
    return true;
  }
  return false;
}

}  // namespace vn
