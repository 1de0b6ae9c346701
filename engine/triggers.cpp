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

namespace {

TableRow RowOf(const TriggerGroup& group) {
  return group.Entries.empty() ? TableRow{} : group.Entries.front().Source;
}

// MatchTriggers for a record that carries a trace: every gate and entry
// tested, inside a step of its own, then the entry chosen.
bool MatchTriggersTraced(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                         bool excludeDgvp, TriggerMatch* match) {
  TraceSink* trace = record.Trace;
  const std::string groups = Decimal(static_cast<int64_t>(list.size()));
  TraceStep search(trace, "trigger search");
  trace->Fact(TraceFact{.Kind = TraceKind::kTriggerSearch,
                        .Subject = groups,
                        .Row = list.empty() ? TableRow{} : RowOf(list.front())});
  for (const TriggerGroup& group : list) {
    const std::string_view gateName = group.Gate == nullptr ? std::string_view() : group.Gate->Name;
    bool gate = false;
    {
      TraceStep step(trace, "gate");
      gate = evaluator.Evaluate(group.Gate, record, excludeDgvp);
      trace->Fact(TraceFact{
          .Kind = TraceKind::kGate, .Subject = gateName, .Row = RowOf(group), .Holds = static_cast<int8_t>(gate)});
    }
    if (!gate) continue;
    for (const TriggerEntry& entry : group.Entries) {
      bool holds = false;
      {
        TraceStep step(trace, "entry");
        holds = evaluator.Evaluate(entry.Rule, record, excludeDgvp);
        trace->Fact(TraceFact{.Kind = TraceKind::kEntry,
                              .Subject = entry.Hrg,
                              .Value = entry.Rule == nullptr ? std::string_view() : entry.Rule->Name,
                              .Detail = entry.ErrorCode,
                              .Row = entry.Source,
                              .Holds = static_cast<int8_t>(holds)});
      }
      if (holds) {
        trace->Fact(TraceFact{
            .Kind = TraceKind::kTriggerChosen, .Subject = entry.Hrg, .Detail = entry.ErrorCode, .Row = entry.Source});
        if (match != nullptr) *match = TriggerMatch{&group, &entry};
        return true;
      }
    }
  }
  trace->Fact(TraceFact{.Kind = TraceKind::kNoTrigger});
  if (match != nullptr) *match = TriggerMatch{};
  return false;
}

}  // namespace

void TraceTriggerAbsent(GroupingRecord& record, std::string_view what, std::string_view value) {
  if (record.Trace == nullptr) return;
  record.Trace->Fact(TraceFact{.Kind = TraceKind::kTriggerAbsent, .Subject = what, .Value = value});
}

bool MatchTriggers(const RuleEvaluator& evaluator, GroupingRecord& record, const TriggerList& list,
                   bool excludeDgvp, TriggerMatch* match) {
  if (record.Trace != nullptr) [[unlikely]] return MatchTriggersTraced(evaluator, record, list, excludeDgvp, match);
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
  if (list == nullptr) {
    TraceTriggerAbsent(episode, "the primary diagnosis", primary);
    return true;
  }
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
  const DominantCode dominant = FindDominantCode(procedures, {.Ranks = triggers.ProcHier, .Hierarchy = "ProcHier"}, episode.Trace);
  if (!dominant) return false;
  const std::string* code = dominant.Code;
  const std::size_t position = dominant.Position;

  const TriggerList* list = FindTriggers(triggers.Map, *code);
  episode.Fields.Set("DGVP", *code);
  episode.Fields.Set("GateTriggerPos", Decimal(static_cast<int64_t>(position)));
  episode.Fields.Set("GateTriggerField", "Procedure");
  if (list == nullptr) {
    TraceTriggerAbsent(episode, "the dominant procedure", *code);
    return false;
  }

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
