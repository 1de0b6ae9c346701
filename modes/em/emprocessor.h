// The grouping method for emergency medicine ("EM").
//
// Every pairing of an investigation with a treatment of the attendance is
// looked up as a combination; among those whose rules hold the lowest HRG
// code wins, and the attendance's patient group may then replace it.
#ifndef VN_MODES_EM_EMPROCESSOR_H_
#define VN_MODES_EM_EMPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modeprocessor.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// Contract:
//  - Prepare rebuilds everything from empty and stops at the first lookup
//    that fails; the validator is made last, so only a preparation that
//    ran to its end leaves the mode able to group.
//  - Group returns false, before looking at the episodes, when the mode is
//    not prepared; otherwise true. It writes only into the SpellData.
class EMProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "EM"; }
  const char* Description() const override { return "Emergency Medicine (EM)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

 private:
  // "EM" / "AEPatGroup": patient groups that override the combination HRG.
  struct PatientGroups {
    const RuleEvaluator* Evaluator = nullptr;
    const TriggerMap* Map = nullptr;
    bool Bound() const { return Evaluator != nullptr && Map != nullptr; }
  };

  void Reset();
  bool PrepareEpisode(GroupingRecord& episode) const;
  void SearchCombinations(GroupingRecord& episode) const;
  void ApplyPatientGroup(GroupingRecord& episode) const;

  const TriggerMap* combinations_ = nullptr;  // "EM" / "Combination", keyed "I <i>+T <t>"
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  PatientGroups patientGroups_;
};

}  // namespace vn

#endif  // VN_MODES_EM_EMPROCESSOR_H_
