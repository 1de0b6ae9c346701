#include "engine/triggers.h"

#include <string>

#include "engine/dominant.h"
#include "engine/ruleevaluator.h"

namespace vn {

namespace {

// The error a diagnosis-driven error HRG reports, by its error code;
// kMsgNone for codes that report nothing.
int32_t DiagnosisMessage(std::string_view errorCode) {
  if (errorCode == "UZ01") return kMsgUZ01;
  if (errorCode == "UZ02") return kMsgUZ02;
  if (errorCode == "UZ03") return kMsgUZ03;
  if (errorCode == "UZ04") return kMsgUZ04;
  if (errorCode == "UZ15") return kMsgUZ15;
  return kMsgNone;
}

}  // namespace

bool MatchTriggers(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                   bool excludeDgvp, TriggerMatch* match) {
  for (const TriggerGroup& group : list) {
    if (!evaluator.Evaluate(group.Gate, record, excludeDgvp)) continue;
    for (const TriggerEntry& entry : group.Entries) {
      if (evaluator.Evaluate(entry.Rule, record, excludeDgvp)) {
        if (match != nullptr) *match = TriggerMatch{&group, &entry};
        return true;
      }
    }
  }
  if (match != nullptr) *match = TriggerMatch{};
  return false;
}

bool DeriveDiagHrg(const DiagnosisTriggers& triggers, GroupingRecord& episode) {
  if (!triggers.Bound()) return false;
  const TextList& diagnoses = episode.Lists.Get("Diagnosis");
  if (diagnoses.empty()) return false;
  episode.Fields.Set("GateTriggerPos", "0");
  episode.Fields.Set("GateTriggerField", "Diagnosis");

  const std::string& primary = diagnoses.front();
  const TriggerList* list = FindTriggers(triggers.Map, primary);
  if (list == nullptr) return true;
  TriggerMatch match;
  if (!MatchTriggers(*triggers.Evaluator, episode, *list, false, &match)) return true;

  const TriggerEntry& entry = *match.Entry;
  episode.Fields.Add("DiagHRG", entry.Hrg);
  if (StartsWith(entry.Hrg, "U")) {
    episode.Fields.Set("HRG_ERROR", entry.ErrorCode);
    const int32_t message = DiagnosisMessage(entry.ErrorCode);
    if (message != kMsgNone) {
      episode.Errors.push_back(GroupingError::AtPosition("Diagnosis", primary, 0, message, kSectionEpisode));
    }
  }
  return true;
}

bool DeriveProcHrg(const ProcedureTriggers& triggers, GroupingRecord& episode) {
  if (!triggers.IsBound || triggers.Evaluator == nullptr || triggers.ProcHier == nullptr ||
      triggers.Map == nullptr) {
    return false;
  }
  const TextList& procedures = episode.Lists.Get("Procedure");
  if (procedures.empty()) return false;

  // The dominant procedure; hierarchy values of -1 and below never count.
  const DominantCode dominant = FindDominantCode(procedures, {.Ranks = triggers.ProcHier});
  if (!dominant) return false;
  const std::string* code = dominant.Code;
  const std::size_t position = dominant.Position;

  const TriggerList* list = FindTriggers(triggers.Map, *code);
  episode.Fields.Set("DGVP", *code);
  episode.Fields.Set("GateTriggerPos", Decimal(static_cast<int64_t>(position)));
  episode.Fields.Set("GateTriggerField", "Procedure");
  if (list == nullptr) return false;

  TriggerMatch match;
  if (!MatchTriggers(*triggers.Evaluator, episode, *list, true, &match)) return false;
  const TriggerEntry& entry = *match.Entry;
  episode.Fields.Set("ProcHRG", entry.Hrg);
  if (!StartsWith(entry.Hrg, "U") && !StartsWith(entry.ErrorCode, "UZ")) return true;
  const int32_t index = static_cast<int32_t>(position);
  if (entry.ErrorCode == "UZ05") {
    episode.Errors.push_back(GroupingError::AtPosition("Procedure", *code, index, kMsgUZ05, kSectionEpisode));
  } else if (entry.ErrorCode == "UZ06") {
    episode.Errors.push_back(GroupingError::AtPosition("Procedure", *code, index, kMsgUZ06, kSectionEpisode));
  }
  return true;
}

}  // namespace vn
