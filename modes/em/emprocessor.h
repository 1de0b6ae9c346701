// The grouping method for emergency medicine ("EM").
//
// Every pairing of an investigation with a treatment of the attendance is
// looked up as a combination; among those whose rules hold the lowest HRG
// code wins, and the attendance's patient group may then replace it.
#ifndef VN_MODES_EM_EMPROCESSOR_H_
#define VN_MODES_EM_EMPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modekit.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// "EM" / "AEPatGroup": patient groups that override the combination HRG.
struct EmPatientGroups {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerMap* Map = nullptr;
  bool Bound() const { return Evaluator != nullptr && Map != nullptr; }
};

struct EmBindings {
  const TriggerMap* Combinations = nullptr;  // "EM" / "Combination", keyed "I <i>+T <t>"
  std::unique_ptr<EpisodeValidator> Validator;
  RuleEvaluator Evaluator;
  EmPatientGroups PatientGroups;
};

// Contract:
//  - Prepare binds the combinations, the qualifier lists and the patient
//    groups and stops at the first that is missing; the validator is made
//    last.
//  - Group returns false, before looking at the episodes, unless the last
//    Prepare ran to its end; otherwise true. It writes only into the
//    SpellData.
class EMProcessor final : public BoundMode<EmBindings> {
 public:
  EMProcessor();
  bool GroupSpell(SpellData& spell) const override;

 private:
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;
  bool PrepareEpisode(GroupingRecord& episode) const;
  void SearchCombinations(GroupingRecord& episode) const;
  void ApplyPatientGroup(GroupingRecord& episode) const;
};

}  // namespace vn

#endif  // VN_MODES_EM_EMPROCESSOR_H_
