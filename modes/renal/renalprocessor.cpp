#include "modes/renal/renalprocessor.h"

#include <string>
#include <string_view>

#include "engine/triggers.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

constexpr std::string_view kErrorHrg = "UZ01Z";

}  // namespace

void RenalProcessor::Reset() {
  ClearFieldLists();
  data_ = nullptr;
  modalities_ = nullptr;
  validator_.reset();
  evaluator_ = RuleEvaluator();
}

bool RenalProcessor::Prepare(ReferenceData& data) {
  Reset();
  data_ = &data;

  // The three virus indicators share one validation list.
  validator_ = std::make_unique<EpisodeValidator>(&data.ValidationLists);
  validator_->AddField("Age", "Age", false);
  validator_->AddField("RenalMod", "RenalMod", false);
  validator_->AddField("RenalSite", "RenalSite", false);
  validator_->AddField("RenalAccess", "RenalAccess", true);
  validator_->AddField("HCV", "RenalBBV", true);
  validator_->AddField("HBV", "RenalBBV", true);
  validator_->AddField("HIV", "RenalBBV", true);

  if (!evaluator_.BindQualifierLists(data)) return false;
  modalities_ = FindTriggerMap(data, "Renal", "RenalMod");
  if (modalities_ == nullptr) return false;

  inputEpisode_ = {"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"};
  outputEpisode_ = {"HRG"};
  return true;
}

bool RenalProcessor::Group(SpellData& spell) const {
  spell.Spell.Success = false;
  if (modalities_ == nullptr) {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", "Renal Processor has not been initalised"));
    return false;
  }
  if (spell.Episodes.empty()) return true;

  bool allGrouped = true;
  for (GroupingRecord& episode : spell.Episodes) {
    episode.Success = PrepareEpisode(episode);

    // The rules read the virus status in this order.
    TextList& viruses = episode.Lists.Get("RenalBBV");
    viruses.emplace_back(episode.Fields.ValueOr("HCV"));
    viruses.emplace_back(episode.Fields.ValueOr("HBV"));
    viruses.emplace_back(episode.Fields.ValueOr("HIV"));

    const std::string& modality = episode.Fields.Get("RenalMod");
    const TriggerList* triggers = FindTriggers(modalities_, modality);
    TriggerMatch match;
    if (triggers != nullptr && MatchTriggers(evaluator_, episode, *triggers, false, &match)) {
      const TriggerEntry& entry = *match.Entry;
      if (StartsWith(entry.Hrg, "U")) {
        if (entry.ErrorCode == "UZ14") {
          episode.Success = false;
          episode.Errors.push_back(GroupingError::Make("RenalMod", modality, kMsgUZ14, kSectionEpisode));
        }
      } else if (episode.Success) {
        episode.Fields.Set("HRG", entry.Hrg);
      }
    }
    if (!episode.Success) {
      episode.Fields.Set("HRG", kErrorHrg);
      allGrouped = false;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

bool RenalProcessor::PrepareEpisode(GroupingRecord& episode) const {
  if (validator_ == nullptr) return false;
  episode.Fields.Get("RenalAccess");
  for (std::string_view name : {"HBV", "HCV", "HIV"}) UpperAscii(episode.Fields.Get(name));
  return validator_->Validate(episode);
}

}  // namespace vn
