// The grouping method for the national renal dataset ("NRD").
//
// Each episode is one renal activity record; its HRG comes from the
// modality code, under rules that may also read the site, access, age and
// the blood-borne virus status the mode assembles into "RenalBBV".
#ifndef VN_MODES_RENAL_RENALPROCESSOR_H_
#define VN_MODES_RENAL_RENALPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modeprocessor.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// Contract:
//  - Prepare rebuilds everything from empty and stops at the first step
//    that fails; the modality triggers are bound last among the lookups.
//  - Group returns false, with a "PLUGIN" error, while the modality
//    triggers are unbound; otherwise true. It writes only into the
//    SpellData.
class RenalProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "NRD"; }
  const char* Description() const override { return "National Renal Dataset (NRD)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

 private:
  void Reset();
  bool PrepareEpisode(GroupingRecord& episode) const;

  const ReferenceData* data_ = nullptr;
  const TriggerMap* modalities_ = nullptr;  // "Renal" / "RenalMod"
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
};

}  // namespace vn

#endif  // VN_MODES_RENAL_RENALPROCESSOR_H_
