// The grouping method for non-admitted consultations ("NAC").
//
// One attendance per request. Its HRG comes from the dominant procedure, an
// outpatient procedure of the "X62" family, the global default or, failing
// all of those, the first-attendance flag; the attendance also earns the
// unbundled HRGs of its procedures and the SPC HRG of its treatment
// specialty.
#ifndef VN_MODES_NAC_NACPROCESSOR_H_
#define VN_MODES_NAC_NACPROCESSOR_H_

#include <memory>
#include <vector>

#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "engine/unbundling.h"
#include "modes/modekit.h"
#include "refdata/bindings.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// The nine unbundling trigger sets, tried in order for every procedure.
struct NacUnbundling {
  std::vector<UnbundlingGroup> Groups;
  const RuleEvaluator* Evaluator = nullptr;
  const CodeDeletion* Deletion = nullptr;
  bool Bound() const { return Evaluator != nullptr && Deletion != nullptr && !Groups.empty(); }
};

// "USPC2" / "TRETSPEF": the SPC HRG of the treatment specialty.
struct NacSpc {
  const RuleEvaluator* Evaluator = nullptr;
  const TriggerMap* Map = nullptr;
  bool Bound() const { return Evaluator != nullptr && Map != nullptr; }
};

// The tables the final HRG is chosen from.
struct NacSelection {
  const RuleEvaluator* Evaluator = nullptr;
  const ListMap* ProcHier = nullptr;
  const TriggerMap* Outpatient = nullptr;  // "Core1" / "OPCS"
  const TriggerMap* Default = nullptr;     // "Core5" / "Default"
  bool Bound() const {
    return Evaluator != nullptr && ProcHier != nullptr && Outpatient != nullptr && Default != nullptr;
  }
};

struct NacBindings {
  std::unique_ptr<EpisodeValidator> Validator;
  RuleEvaluator Evaluator;
  CodeDeletion Deletion;
  CombinationReplacer Combinations;
  NacUnbundling Unbundling;
  NacSpc Spc;
  ProcedureTriggers Procedures;
  NacSelection Selection;
  TriggerScreen Defaults;        // the global exception, searched for most attendances
  UnbundlingIndex UnbundlingCodes;
};

// Contract:
//  - Prepare makes the validator first and then binds in a fixed order,
//    stopping at the first binding that fails, so a mode whose preparation
//    failed later still groups: every attendance then ends with "UZ01Z"
//    and flag "U". "Core6" / "MAINSPEF" is needed but never read.
//  - Group returns false only when Prepare never ran; it writes only into
//    the SpellData it is given.
class NACProcessor final : public BoundMode<NacBindings> {
 public:
  NACProcessor();
  // The bindings point at this object's own evaluator and code deletion.
  NACProcessor(const NACProcessor&) = delete;
  NACProcessor& operator=(const NACProcessor&) = delete;

  bool GroupSpell(SpellData& spell) const override;

 private:
  bool Bind(const ReferenceData& data, const NeedResolver& found) override;
  bool PrepareEpisode(GroupingRecord& episode) const;
  bool UnbundleProcedures(GroupingRecord& episode) const;
  void AddSpcHrg(GroupingRecord& episode) const;
  void SelectHrg(GroupingRecord& episode) const;
};

}  // namespace vn

#endif  // VN_MODES_NAC_NACPROCESSOR_H_
