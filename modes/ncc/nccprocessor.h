// The grouping method for neonatal critical care ("NCC"). Each episode is
// one day of care with its activity codes ("CCAC"), the baby's weight, age
// and gestation, the unit function and the discharge data. The weight is
// turned into a weight band, activity codes that the day's data imply are
// added, and the HRG comes from the dominant activity code.
#ifndef VN_MODES_NCC_NCCPROCESSOR_H_
#define VN_MODES_NCC_NCCPROCESSOR_H_

#include <memory>
#include <string_view>

#include "engine/ruleevaluator.h"
#include "modes/modeprocessor.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// The weight band of a "PerWt" text: "0001_2000" for weights above 0 up to
// 2, "2001_9999" for weights above 2 and below 10. Empty when the text is
// not a plain decimal of at most three digits before and three after an
// optional point, holds no digit, or lies outside both bands.
std::string_view WeightBand(std::string_view weight);

class NCCProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "NCC"; }
  const char* Description() const override { return "Neonatal Critical Care (NCC)"; }

  // Rebuilds the validator, rebinds the evaluator, then binds "NCCHier" and
  // "NCC1" / "CCAC" and publishes the field lists. False at the first of
  // these that is missing; the validator is in place whatever the result.
  bool Prepare(ReferenceData& data) override;

  // Groups each day on its own; always true. The spell's success reflects
  // only the spell record's own errors; each day carries its own success.
  bool Group(SpellData& spell) const override;

  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 99; }
  bool HideSpellOutput() const override { return true; }

 private:
  struct GroupingBinding {
    const RuleEvaluator* Evaluator = nullptr;
    const ListMap* Hierarchy = nullptr;    // "NCCHier": activity code to rank
    const TriggerMap* Activity = nullptr;  // "NCC1" / "CCAC"
    bool IsBound = false;
  };

  bool PrepareDay(GroupingRecord& day) const;
  static void AddImpliedCodes(GroupingRecord& day, bool hadNoCodes);
  void DeriveHrg(GroupingRecord& day) const;

  std::unique_ptr<EpisodeValidator> validator_;
  const ReferenceData* data_ = nullptr;
  RuleEvaluator evaluator_;
  GroupingBinding binding_;
};

}  // namespace vn

#endif  // VN_MODES_NCC_NCCPROCESSOR_H_
