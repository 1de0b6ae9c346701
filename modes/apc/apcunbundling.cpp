// Unbundled HRGs of an admitted-care episode: procedure groups, the
// specialty HRG keyed by "TRETSPEF" and the SPC HRG with its days.
#include <string>

#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "engine/unbundling.h"
#include "model/outcome.h"
#include "modes/apc/apcprocessor.h"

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
  if (bound_.Unbundling.Specialty == nullptr) return;
  const std::string& specialty = episode.Fields.Read(Field<"TRETSPEF">());
  const TriggerList* triggers = FindTriggers(bound_.Unbundling.Specialty, specialty);
  if (triggers == nullptr) TraceTriggerAbsent(episode, "the treatment specialty", specialty);
  TriggerMatch match;
  if (triggers == nullptr || !MatchTriggers(*bound_.Unbundling.Evaluator, episode, *triggers, false, &match)) return;
  episode.Lists.Get(Field<"UnbundledHRG">()).push_back(match.Entry->Hrg);
  TraceUnbundled(episode, match.Entry->Hrg, "TRETSPEF", *match.Entry);
  if (match.Entry->Hrg == kErrorHrg) *result = false;
}

bool APCProcessor::DeriveUnbundledHrgs(GroupingRecord& episode) const {
  if (!bound_.UnbundlingBound || bound_.Unbundling.Evaluator == nullptr || bound_.Unbundling.Deletion == nullptr ||
      (bound_.Unbundling.First.empty() && bound_.Unbundling.Second.empty())) {
    return false;
  }
  const UnbundlingTriggers& triggers = bound_.Unbundling;
  // Only the first list reports the coding errors of its "UZ01Z" rows.
  const UnbundlingPass first = {.Groups = &triggers.First, .Evaluator = triggers.Evaluator,
                                .Deletion = triggers.Deletion, .ReportCodingErrors = true};
  const UnbundlingPass second = {.Groups = &triggers.Second, .Evaluator = triggers.Evaluator,
                                 .Deletion = triggers.Deletion, .ReportCodingErrors = false};
  bool result = true;
  bool specialtyPending = true;
  episode.Fields.Set(Field<"GateTriggerField">(), "Procedure");

  // Deletion blanks codes in place and never changes the list's length, so
  // positions stay valid while the list is walked. "GateTriggerPos" holds
  // each visited position while its rules run; a code no group keys runs
  // none, so its position is written only when a later rule, or the end of
  // the walk, would read it.
  const TextList& procedures = episode.Lists.Get(Field<"Procedure">());
  int32_t visited = -1;
  int32_t written = -1;
  const auto writePosition = [&episode, &written](int32_t position) {
    if (written == position) return;
    episode.Fields.Set(Field<"GateTriggerPos">(), Decimal(position));
    written = position;
  };
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    if (procedures[i].empty()) continue;
    const int32_t position = static_cast<int32_t>(i);
    visited = position;
    // The groups of both lists that key the code; only those are looked up.
    const UnbundlingIndex::Groups* keyed = bound_.UnbundlingCodes.Find(procedures[i]);
    if (!specialtyPending && keyed == nullptr) continue;
    writePosition(position);
    MatchUnbundlingGroups(first, position, episode, &result, UnbundlingIndex::Keyed(keyed == nullptr ? 0 : *keyed, 0));
    // The specialty HRG comes after the first procedure's first-list HRG.
    if (specialtyPending) {
      specialtyPending = false;
      SpecialtySearch(episode, &result);
    }
    // The code as it now stands: a first-list match has blanked it, and the
    // groups keying the blank are others.
    if (procedures[i].empty()) keyed = bound_.UnbundlingCodes.Find(procedures[i]);
    MatchUnbundlingGroups(second, position, episode, &result, UnbundlingIndex::Keyed(keyed == nullptr ? 0 : *keyed, 1));
  }
  if (visited >= 0) writePosition(visited);
  if (specialtyPending) SpecialtySearch(episode, &result);
  return result;
}

void APCProcessor::DeriveSpcHrg(GroupingRecord& episode) const {
  if (!bound_.Spc.Bound()) return;
  TriggerMatch match;
  const TriggerList* bySpecialty = FindTriggers(bound_.Spc.Uspc1, episode.Fields.Read(Field<"TRETSPEF">()));
  if (bySpecialty == nullptr || !MatchTriggers(*bound_.Spc.Evaluator, episode, *bySpecialty, false, &match)) {
    const TriggerList* fallback = bound_.Spc.Fallback;
    if (fallback == nullptr || !MatchTriggers(*bound_.Spc.Evaluator, episode, *fallback, false, &match)) return;
  }
  // "UZ99" says that no SPC HRG applies; it is never listed.
  if (match.Entry->Hrg == "UZ99") return;
  std::string text = match.Entry->Hrg;
  text += '*';
  text += DayCount(episode, Field<"SPCDAYS">());
  TraceUnbundled(episode, text, "SPCDAYS", *match.Entry);
  episode.Lists.Get(Field<"UnbundledHRG">()).push_back(std::move(text));
}

}  // namespace vn
