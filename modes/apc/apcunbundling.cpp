// Unbundled HRGs of an admitted-care episode: procedure groups, the
// specialty HRG keyed by "TRETSPEF" and the SPC HRG with its days.
#include <string>

#include "engine/triggers.h"
#include "engine/unbundling.h"
#include "modes/apc/apcprocessor.h"
#include "modes/apc/apctexts.h"

namespace vn {

namespace {

// An unbundled HRG that no procedure triggered: `from` names the field.
void TraceUnbundled(GroupingRecord& episode, std::string_view hrg, std::string_view from, const TriggerEntry& entry) {
  if (episode.Trace == nullptr) return;
  episode.Trace->Fact(TraceFact{
      .Kind = TraceKind::kUnbundled, .Subject = hrg, .Value = from, .Detail = entry.ErrorCode, .Row = entry.Source});
}

}  // namespace

void APCProcessor::SpecialtySearch(GroupingRecord& episode, bool* result) const {
  if (unbundling_.Specialty == nullptr) return;
  const TriggerList* triggers = FindTriggers(unbundling_.Specialty, episode.Fields.Get("TRETSPEF"));
  if (triggers == nullptr) TraceTriggerAbsent(episode, "the treatment specialty", episode.Fields.Get("TRETSPEF"));
  TriggerMatch match;
  if (triggers == nullptr || !MatchTriggers(*unbundling_.Evaluator, episode, *triggers, false, &match)) return;
  episode.Lists.Get("UnbundledHRG").push_back(match.Entry->Hrg);
  TraceUnbundled(episode, match.Entry->Hrg, "TRETSPEF", *match.Entry);
  if (match.Entry->Hrg == apc::kErrorHrg) *result = false;
}

bool APCProcessor::DeriveUnbundledHrgs(GroupingRecord& episode) const {
  if (!unbundlingBound_ || unbundling_.Evaluator == nullptr || unbundling_.Deletion == nullptr ||
      (unbundling_.First.empty() && unbundling_.Second.empty())) {
    return false;
  }
  const RuleEvaluator& evaluator = *unbundling_.Evaluator;
  const CodeDeletion& deletion = *unbundling_.Deletion;
  bool result = true;
  bool specialtyPending = true;
  episode.Fields.Set("GateTriggerField", apc::kProcedure);

  // Deletion blanks codes in place and never changes the list's length, so
  // positions stay valid while the list is walked.
  const TextList& procedures = episode.Lists.Get("Procedure");
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    if (procedures[i].empty()) continue;
    const int32_t position = static_cast<int32_t>(i);
    episode.Fields.Set("GateTriggerPos", Decimal(position));
    MatchUnbundlingGroups(unbundling_.First, evaluator, deletion, position, true, episode, &result);
    // The specialty HRG comes after the first procedure's first-list HRG.
    if (specialtyPending) {
      specialtyPending = false;
      SpecialtySearch(episode, &result);
    }
    // The code as it now stands: a first-list match has blanked it.
    MatchUnbundlingGroups(unbundling_.Second, evaluator, deletion, position, false, episode, &result);
  }
  if (specialtyPending) SpecialtySearch(episode, &result);
  return result;
}

void APCProcessor::DeriveSpcHrg(GroupingRecord& episode) const {
  if (!spc_.Bound() || spc_.Deletion == nullptr) return;
  TriggerMatch match;
  const TriggerList* bySpecialty = FindTriggers(spc_.Uspc1, episode.Fields.Get("TRETSPEF"));
  if (bySpecialty == nullptr || !MatchTriggers(*spc_.Evaluator, episode, *bySpecialty, false, &match)) {
    const TriggerList* fallback = FindTriggers(spc_.Uspc3, "SPC3");
    if (fallback == nullptr || !MatchTriggers(*spc_.Evaluator, episode, *fallback, false, &match)) return;
  }
  // "UZ99" says that no SPC HRG applies; it is never listed.
  if (match.Entry->Hrg == "UZ99") return;
  std::string text = match.Entry->Hrg;
  text += '*';
  text += DayCount(episode, "SPCDAYS");
  TraceUnbundled(episode, text, "SPCDAYS", *match.Entry);
  episode.Lists.Get("UnbundledHRG").push_back(std::move(text));
}

}  // namespace vn
