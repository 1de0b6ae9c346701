// The grouping method for the national renal dataset ("NRD").
//
// Each episode is one renal activity record; its HRG comes from the
// modality code, under rules that may also read the site, access, age and
// the blood-borne virus status the mode assembles into "RenalBBV".
#ifndef VN_MODES_RENAL_RENALPROCESSOR_H_
#define VN_MODES_RENAL_RENALPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modekit.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

struct RenalBindings {
  std::unique_ptr<EpisodeValidator> Validator;
  RuleEvaluator Evaluator;
  const TriggerMap* Modalities = nullptr;  // "Renal" / "RenalMod"
};

// Contract:
//  - Prepare makes the validator first, then binds the qualifier lists and
//    the modality triggers, the last of its needs.
//  - Group returns false, with a "PLUGIN" error, unless the last Prepare
//    ran to its end; otherwise true. It writes only into the SpellData.
class RenalProcessor final : public BoundMode<RenalBindings> {
 public:
  RenalProcessor();
  bool GroupSpell(SpellData& spell) const override;

 private:
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;
  bool PrepareEpisode(GroupingRecord& episode) const;
};

}  // namespace vn

#endif  // VN_MODES_RENAL_RENALPROCESSOR_H_
