#include "modes/renal/renalprocessor.h"

#include <string>
#include <string_view>

#include "engine/fieldkeys.h"
#include "engine/triggers.h"
#include "model/catalogue.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

constexpr Need kNeeds[] = {need::kApproach, need::kSite, need::kRenalModality};

// The three virus indicators share one validation list.
constexpr FieldCheckSpec kChecks[] = {
    {.Field = "Age", .List = "Age"},
    {.Field = "RenalMod", .List = "RenalMod"},
    {.Field = "RenalSite", .List = "RenalSite"},
    {.Field = "RenalAccess", .List = "RenalAccess", .Optional = true},
    {.Field = "HCV", .List = "RenalBBV", .Optional = true},
    {.Field = "HBV", .List = "RenalBBV", .Optional = true},
    {.Field = "HIV", .List = "RenalBBV", .Optional = true},
};

constexpr std::string_view kInputFields[] = {"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"};
constexpr std::string_view kOutputFields[] = {"HRG"};

constexpr ModeDescription kDescription = {
    .Name = "NRD",
    .Description = "National Renal Dataset (NRD)",
    .Needs = kNeeds,
    .Checks = kChecks,
    .InputEpisodeFields = kInputFields,
    .OutputEpisodeFields = kOutputFields,
};

}  // namespace

RenalProcessor::RenalProcessor() : BoundMode(kDescription) {}

bool RenalProcessor::Bind(const ReferenceData& data, const NeedResolver& found) {
  bound_.Validator = MakeValidator(data);
  if (!bound_.Evaluator.BindQualifierLists(found)) return false;
  bound_.Modalities = found.Triggers(need::kRenalModality);
  return bound_.Modalities != nullptr;
}

bool RenalProcessor::GroupSpell(SpellData& spell) const {
  spell.Spell.Success = false;
  if (!Prepared()) {
    spell.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", kTextRenalNotPrepared));
    return false;
  }
  if (spell.Episodes.empty()) return true;

  bool allGrouped = true;
  for (GroupingRecord& episode : spell.Episodes) {
    TraceSink* const trace = episode.Trace;
    TraceStep whole(trace, TracedName(episode, "episode"));
    RunStep(trace, "validation", [&] { episode.Success = PrepareEpisode(episode); });

    // The rules read the virus status in this order.
    TextList& viruses = episode.Lists.Get(Field<"RenalBBV">());
    viruses.emplace_back(episode.Fields.ValueOr(Field<"HCV">()));
    viruses.emplace_back(episode.Fields.ValueOr(Field<"HBV">()));
    viruses.emplace_back(episode.Fields.ValueOr(Field<"HIV">()));

    const std::string& modality = episode.Fields.Get(Field<"RenalMod">());
    const TriggerList* triggers = FindTriggers(bound_.Modalities, modality);
    if (triggers == nullptr) TraceTriggerAbsent(episode, "the modality", modality);
    TriggerMatch match;
    if (triggers != nullptr && MatchTriggers(bound_.Evaluator, episode, *triggers, false, &match)) {
      const TriggerEntry& entry = *match.Entry;
      if (StartsWith(entry.Hrg, "U")) {
        if (entry.ErrorCode == "UZ14") {
          episode.Success = false;
          episode.Errors.push_back(GroupingError::Make("RenalMod", modality, kMsgUZ14, kSectionEpisode));
        }
      } else if (episode.Success) {
        episode.Fields.Set(Field<"HRG">(), entry.Hrg);
      }
    }
    if (!episode.Success) {
      TraceStep step(trace, "error outcome");
      SetError(episode, episode.Errors.empty() ? "the record cannot be grouped" : "the record has errors");
      allGrouped = false;
    }
  }
  spell.Spell.Success = allGrouped;
  return true;
}

bool RenalProcessor::PrepareEpisode(GroupingRecord& episode) const {
  episode.Fields.Get(Field<"RenalAccess">());
  for (std::string_view name : {"HBV", "HCV", "HIV"}) UpperAscii(episode.Fields.Get(name));
  return bound_.Validator->Validate(episode);
}

}  // namespace vn
