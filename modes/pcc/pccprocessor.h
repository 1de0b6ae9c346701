// The grouping method for paediatric critical care ("PCC"). Each episode is
// one day of care with its activity codes ("CCAC"); each gets its own HRG
// from its dominant activity code through two trigger tables. State that
// spans the days of one request limits how some codes count: "13" counts on
// at most seven days, and "52" and "53" become "57" and "58" once they have
// led to the same HRG on more than 90 days in a row.
#ifndef VN_MODES_PCC_PCCPROCESSOR_H_
#define VN_MODES_PCC_PCCPROCESSOR_H_

#include <memory>

#include "engine/ruleevaluator.h"
#include "modes/modekit.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

struct PccBindings {
  std::unique_ptr<EpisodeValidator> Validator;
  RuleEvaluator Evaluator;
  const ListMap* Hierarchy = nullptr;    // "PCCHier": activity code to rank
  const TriggerMap* Activity = nullptr;  // "PCC1" / "CCAC"
  const TriggerMap* Hrg6 = nullptr;      // "PCC2" / "HRG6"
};

class PCCProcessor final : public BoundMode<PccBindings> {
 public:
  PCCProcessor();

  // Groups the days of the request in order; always true. The spell
  // succeeds when every day does. The day counters are locals of the call.
  // Days get an HRG only when the last Prepare ran to its end.
  bool GroupSpell(SpellData& spell) const override;

 private:
  // Counters carried from one day to the next within one request.
  struct RunCounters {
    int32_t DaysWith13 = 0;
    int32_t Run52 = 0;
    int32_t Run53 = 0;
  };

  // Makes the validator, then binds the qualifier lists, "PCCHier",
  // "PCC1" / "CCAC" and "PCC2" / "HRG6"; the validator is in place
  // whatever the result.
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;
  bool PrepareDay(GroupingRecord& day) const;
  void DeriveHrg(GroupingRecord& day, RunCounters& counters) const;
  bool DeriveFromDominantCode(GroupingRecord& day) const;
  void LimitLongRun(GroupingRecord& day, std::string_view code, std::string_view replacement,
                    int32_t& run) const;
};

}  // namespace vn

#endif  // VN_MODES_PCC_PCCPROCESSOR_H_
