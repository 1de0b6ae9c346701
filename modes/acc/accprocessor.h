// The grouping method for adult critical care ("ACC"). Each episode is one
// critical-care period: a unit-function code, ten day counts and the start
// and discharge dates. The HRG comes from the unit function and the rules
// over the day counts; the period's length is counted from its dates, and a
// plausibility flag is raised when dates and day counts do not fit.
#ifndef VN_MODES_ACC_ACCPROCESSOR_H_
#define VN_MODES_ACC_ACCPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modekit.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

struct AccBindings {
  std::unique_ptr<EpisodeValidator> Validator;
  RuleEvaluator Evaluator;
  const TriggerMap* Units = nullptr;  // "ACC1" / "ACC_CCUF"
};

class ACCProcessor final : public BoundMode<AccBindings> {
 public:
  ACCProcessor();

  // Groups every period of the request; always true. The spell succeeds
  // when every period does. Before any preparation the periods are not
  // validated; while the unit triggers are unbound they get no HRG.
  bool GroupSpell(SpellData& spell) const override;

  // The period's length in days from its start and discharge date texts:
  // the day difference plus one (DayDifference), so -1 when either text is
  // empty, either date is no calendar date or the discharge comes before
  // the start; a text that does not read as a date at all (not eight
  // characters, or a part without digits) makes the difference 0 and the
  // length 1.
  static int64_t PeriodLength(std::string_view start, std::string_view discharge);

 private:
  // Makes the validator, then binds the qualifier lists and the unit
  // triggers; the validator is in place whatever the result.
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;
  void LookUpHrg(GroupingRecord& period) const;
  static void MeasurePeriod(GroupingRecord& period);
};

}  // namespace vn

#endif  // VN_MODES_ACC_ACCPROCESSOR_H_
