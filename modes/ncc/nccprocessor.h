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
#include "modes/modekit.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// The weight band of a "PerWt" text: "0001_2000" for weights above 0 up to
// 2, "2001_9999" for weights above 2 and below 10. Empty when the text is
// not a plain decimal of at most three digits before and three after an
// optional point, holds no digit, or lies outside both bands.
std::string_view WeightBand(std::string_view weight);

struct NccBindings {
  std::unique_ptr<EpisodeValidator> Validator;
  RuleEvaluator Evaluator;
  const ListMap* Hierarchy = nullptr;    // "NCCHier": activity code to rank
  const TriggerMap* Activity = nullptr;  // "NCC1" / "CCAC"
};

class NCCProcessor final : public BoundMode<NccBindings> {
 public:
  NCCProcessor();

  // Groups each day on its own; always true. The spell's success reflects
  // only the spell record's own errors; each day carries its own success.
  // Days get an HRG only when the last Prepare ran to its end.
  bool GroupSpell(SpellData& spell) const override;

 private:
  // Makes the validator, then binds the qualifier lists, "NCCHier" and
  // "NCC1" / "CCAC"; the validator is in place whatever the result.
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;
  bool PrepareDay(GroupingRecord& day) const;
  static void AddImpliedCodes(GroupingRecord& day, bool hadNoCodes);
  void DeriveHrg(GroupingRecord& day) const;
};

}  // namespace vn

#endif  // VN_MODES_NCC_NCCPROCESSOR_H_
