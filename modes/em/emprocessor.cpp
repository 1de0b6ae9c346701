#include "modes/em/emprocessor.h"

#include <string>
#include <string_view>

#include "engine/triggers.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

constexpr std::string_view kErrorHrg = "UZ01Z";
// Assumed when an attendance lists only treatments, or only investigations.
constexpr std::string_view kDefaultInvestigation = "24";
constexpr std::string_view kDefaultTreatment = "99";

}  // namespace

void EMProcessor::Reset() {
  ClearFieldLists();
  combinations_ = nullptr;
  validator_.reset();
  evaluator_ = RuleEvaluator();
  patientGroups_ = PatientGroups();
}

bool EMProcessor::Prepare(ReferenceData& data) {
  Reset();
  const TriggerMap* combinations = FindTriggerMap(data, "EM", "Combination");
  if (combinations == nullptr) return false;
  if (!evaluator_.BindQualifierLists(data)) return false;
  patientGroups_.Map = FindTriggerMap(data, "EM", "AEPatGroup");
  if (patientGroups_.Map == nullptr) return false;
  patientGroups_.Evaluator = &evaluator_;
  combinations_ = combinations;

  inputEpisode_ = {"Age", "AEPatGroup", "Invest", "Treat"};
  outputEpisode_ = {"HRG"};

  // Made last: its presence is what marks the mode as prepared.
  validator_ = std::make_unique<EpisodeValidator>(&data.ValidationLists);
  validator_->AddField("Invest", "Invest", true);
  validator_->AddField("Treat", "Treat", true);
  validator_->AddField("Age", "Age", false);
  validator_->AddField("AEPatGroup", "AEPatGroup", true);
  return true;
}

bool EMProcessor::Group(SpellData& spell) const {
  if (validator_ == nullptr) return false;
  if (spell.Episodes.empty()) {
    spell.Spell.Success = true;
    return true;
  }
  bool allGrouped = true;
  for (GroupingRecord& episode : spell.Episodes) {
    if (PrepareEpisode(episode)) {
      SearchCombinations(episode);
      ApplyPatientGroup(episode);
    }
    const std::string* hrg = episode.Fields.Find("HRG");
    if (hrg == nullptr || hrg->empty() || !episode.Errors.empty()) {
      episode.Fields.Set("HRG", kErrorHrg);
      allGrouped = false;
    } else {
      episode.Success = true;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

bool EMProcessor::PrepareEpisode(GroupingRecord& episode) const {
  TextList& investigations = episode.Lists.Get("Invest");
  TextList& treatments = episode.Lists.Get("Treat");
  if (investigations.empty() && treatments.empty()) {
    episode.Errors.push_back(GroupingError::AtPosition("Invest", "", 0, kMsgIsBlank, kSectionEpisode));
    episode.Errors.push_back(GroupingError::AtPosition("Treat", "", 0, kMsgIsBlank, kSectionEpisode));
  }
  if (investigations.empty() && !treatments.empty()) {
    investigations.emplace_back(kDefaultInvestigation);
  } else if (!investigations.empty() && treatments.empty()) {
    treatments.emplace_back(kDefaultTreatment);
  }
  return validator_->Validate(episode);
}

// The lowest HRG, by unsigned byte order, among the pairings whose
// combination matches; the first pairing found keeps a tie. The search
// starts from the episode's "HRG" as it stands (created empty when absent),
// so a value the request already carries takes part in the comparison.
void EMProcessor::SearchCombinations(GroupingRecord& episode) const {
  const TextList& investigations = episode.Lists.Get("Invest");
  const TextList& treatments = episode.Lists.Get("Treat");
  std::string& current = episode.Fields.Get("HRG");
  std::string key;
  for (const std::string& investigation : investigations) {
    for (const std::string& treatment : treatments) {
      key.assign("I ");
      key += investigation;
      key += "+T ";
      key += treatment;
      const TriggerList* triggers = FindTriggers(combinations_, key);
      if (triggers == nullptr) continue;
      TriggerMatch match;
      if (!MatchTriggers(evaluator_, episode, *triggers, false, &match)) continue;
      if (current.empty() || std::string_view(match.Entry->Hrg) < std::string_view(current)) {
        current = match.Entry->Hrg;
      }
    }
  }
}

void EMProcessor::ApplyPatientGroup(GroupingRecord& episode) const {
  if (!patientGroups_.Bound() || !episode.Errors.empty()) return;
  if (episode.Fields.ValueOr("HRG").empty()) return;
  const TriggerList* triggers = FindTriggers(patientGroups_.Map, episode.Fields.Get("AEPatGroup"));
  if (triggers == nullptr) return;
  TriggerMatch match;
  if (!MatchTriggers(*patientGroups_.Evaluator, episode, *triggers, false, &match)) return;
  if (match.Entry->Hrg == kErrorHrg) return;
  episode.Fields.Set("HRG", match.Entry->Hrg);
}

}  // namespace vn
