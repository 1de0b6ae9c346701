// The grouping method for adult critical care ("ACC"). Each episode is one
// critical-care period: a unit-function code, ten day counts and the start
// and discharge dates. The HRG comes from the unit function and the rules
// over the day counts; the period's length is counted from its dates, and a
// plausibility flag is raised when dates and day counts do not fit.
#ifndef VN_MODES_ACC_ACCPROCESSOR_H_
#define VN_MODES_ACC_ACCPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modeprocessor.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

class ACCProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "ACC"; }
  const char* Description() const override { return "Adult Critical Care (ACC)"; }

  // Rebuilds the validator, rebinds the evaluator and the "ACC1" /
  // "ACC_CCUF" triggers, then publishes the field lists. False when the
  // qualifier lists or the triggers are missing; the validator is in place
  // whatever the result.
  bool Prepare(ReferenceData& data) override;

  // Groups every period of the request; always true. The spell succeeds
  // when every period does.
  bool Group(SpellData& spell) const override;

  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

  // The period's length in days from its start and discharge date texts:
  // the day difference plus one (DayDifference), so -1 when either text is
  // empty, either date is no calendar date or the discharge comes before
  // the start; a text that does not read as a date at all (not eight
  // characters, or a part without digits) makes the difference 0 and the
  // length 1.
  static int64_t PeriodLength(std::string_view start, std::string_view discharge);

 private:
  struct GroupingBinding {
    const RuleEvaluator* Evaluator = nullptr;
    const TriggerMap* Units = nullptr;  // "ACC1" / "ACC_CCUF"
    bool Bound() const { return Evaluator != nullptr && Units != nullptr; }
  };

  void LookUpHrg(GroupingRecord& period) const;
  static void MeasurePeriod(GroupingRecord& period);

  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  GroupingBinding binding_;
  const ReferenceData* data_ = nullptr;
};

}  // namespace vn

#endif  // VN_MODES_ACC_ACCPROCESSOR_H_
