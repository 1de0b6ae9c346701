#include "modes/em/emprocessor.h"

#include <string>
#include <string_view>

#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

// Assumed when an attendance lists only treatments, or only investigations.
constexpr std::string_view kDefaultInvestigation = "24";
constexpr std::string_view kDefaultTreatment = "99";

constexpr Need kNeeds[] = {need::kEmCombination, need::kApproach, need::kSite, need::kEmPatientGroup};

constexpr FieldCheckSpec kChecks[] = {
    {.Field = "Invest", .List = "Invest", .Optional = true},
    {.Field = "Treat", .List = "Treat", .Optional = true},
    {.Field = "Age", .List = "Age"},
    {.Field = "AEPatGroup", .List = "AEPatGroup", .Optional = true},
};

constexpr std::string_view kInputFields[] = {"Age", "AEPatGroup", "Invest", "Treat"};
constexpr std::string_view kOutputFields[] = {"HRG"};

constexpr ModeDescription kDescription = {
    .Name = "EM",
    .Description = "Emergency Medicine (EM)",
    .Needs = kNeeds,
    .Checks = kChecks,
    .InputEpisodeFields = kInputFields,
    .OutputEpisodeFields = kOutputFields,
};

}  // namespace

EMProcessor::EMProcessor() : BoundMode(kDescription) {}

bool EMProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  const TriggerMap* combinations = found.Triggers(need::kEmCombination);
  if (combinations == nullptr) return false;
  if (!bound_.Evaluator.BindQualifierLists(found)) return false;
  bound_.PatientGroups.Map = found.Triggers(need::kEmPatientGroup);
  if (bound_.PatientGroups.Map == nullptr) return false;
  bound_.PatientGroups.Evaluator = &bound_.Evaluator;
  bound_.Combinations = combinations;
  bound_.Validator = MakeValidator(data);
  return true;
}

bool EMProcessor::GroupSpell(SpellData& spell) const {
  if (!Prepared()) return false;
  if (spell.Episodes.empty()) {
    spell.Spell.Success = true;
    return true;
  }
  bool allGrouped = true;
  for (GroupingRecord& episode : spell.Episodes) {
    TraceSink* const trace = episode.Trace;
    TraceStep whole(trace, TracedName(episode, "episode"));
    const bool prepared = RunStep(trace, "validation", [&] { return PrepareEpisode(episode); });
    if (prepared) {
      RunStep(trace, "investigation and treatment combinations", [&] { SearchCombinations(episode); });
      TraceStep step(trace, "patient group");
      ApplyPatientGroup(episode);
    }
    const std::string* hrg = episode.Fields.Find(Field<"HRG">());
    if (hrg == nullptr || hrg->empty() || !episode.Errors.empty()) {
      TraceStep step(trace, "error outcome");
      SetError(episode, !episode.Errors.empty() ? "the attendance has errors"
                                                : "no combination of investigation and treatment gave an HRG");
      allGrouped = false;
    } else {
      episode.Success = true;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

bool EMProcessor::PrepareEpisode(GroupingRecord& episode) const {
  TextList& investigations = episode.Lists.Get(Field<"Invest">());
  TextList& treatments = episode.Lists.Get(Field<"Treat">());
  if (investigations.empty() && treatments.empty()) {
    episode.Errors.push_back(GroupingError::AtPosition("Invest", "", 0, kMsgIsBlank, kSectionEpisode));
    episode.Errors.push_back(GroupingError::AtPosition("Treat", "", 0, kMsgIsBlank, kSectionEpisode));
  }
  if (investigations.empty() && !treatments.empty()) {
    investigations.emplace_back(kDefaultInvestigation);
  } else if (!investigations.empty() && treatments.empty()) {
    treatments.emplace_back(kDefaultTreatment);
  }
  return bound_.Validator->Validate(episode);
}

// The lowest HRG, by unsigned byte order, among the pairings whose
// combination matches; the first pairing found keeps a tie. The search
// starts from the episode's "HRG" as it stands (created empty when absent),
// so a value the request already carries takes part in the comparison.
void EMProcessor::SearchCombinations(GroupingRecord& episode) const {
  const TextList& investigations = episode.Lists.Get(Field<"Invest">());
  const TextList& treatments = episode.Lists.Get(Field<"Treat">());
  std::string& current = episode.Fields.Get(Field<"HRG">());
  std::string key;
  for (const std::string& investigation : investigations) {
    for (const std::string& treatment : treatments) {
      key.assign("I ");
      key += investigation;
      key += "+T ";
      key += treatment;
      const TriggerList* triggers = FindTriggers(bound_.Combinations, key);
      if (triggers == nullptr) continue;
      TriggerMatch match;
      if (!MatchTriggers(bound_.Evaluator, episode, *triggers, false, &match)) continue;
      if (current.empty() || std::string_view(match.Entry->Hrg) < std::string_view(current)) {
        current = match.Entry->Hrg;
      }
    }
  }
  if (episode.Trace != nullptr && !current.empty()) [[unlikely]] {
    episode.Trace->Fact(TraceFact{.Kind = TraceKind::kSelection,
                                  .Subject = "the lowest HRG of the pairings of investigation and treatment",
                                  .Value = current});
  }
}

void EMProcessor::ApplyPatientGroup(GroupingRecord& episode) const {
  if (!bound_.PatientGroups.Bound() || !episode.Errors.empty()) return;
  if (episode.Fields.ValueOr(Field<"HRG">()).empty()) return;
  const TriggerList* triggers = FindTriggers(bound_.PatientGroups.Map, episode.Fields.Get(Field<"AEPatGroup">()));
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(*bound_.PatientGroups.Evaluator, episode, *triggers, false, &match)) return;
  if (match.Entry->Hrg == kErrorHrg) return;
  episode.Fields.Set(Field<"HRG">(), match.Entry->Hrg);
  if (episode.Trace != nullptr) [[unlikely]] {
    episode.Trace->Fact(TraceFact{
        .Kind = TraceKind::kSelection, .Subject = "the HRG of the patient group", .Value = match.Entry->Hrg});
  }
}

}  // namespace vn
