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
#include "modes/modeprocessor.h"
#include "refdata/bindings.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

// Contract:
//  - Prepare rebuilds everything from empty and binds in a fixed order,
//    stopping at the first lookup that fails. The validator is made first,
//    so a mode whose preparation failed later still groups: every
//    attendance then ends with "UZ01Z" and flag "U".
//  - Group returns false only when Prepare never ran (no validator); it
//    writes only into the SpellData it is given.
class NACProcessor final : public IModeProcessor, private ModeFieldLists {
 public:
  const char* Name() const override { return "NAC"; }
  const char* Description() const override { return "Non-Admitted Consultations (NAC)"; }
  bool Prepare(ReferenceData& data) override;
  bool Group(SpellData& spell) const override;
  VN_MODE_FIELD_LIST_SLOTS
  int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

 private:
  // The nine unbundling trigger sets, tried in order for every procedure.
  struct Unbundling {
    std::vector<UnbundlingGroup> Groups;
    const RuleEvaluator* Evaluator = nullptr;
    const CodeDeletion* Deletion = nullptr;
    bool Bound() const { return Evaluator != nullptr && Deletion != nullptr && !Groups.empty(); }
  };
  // "USPC2" / "TRETSPEF": the SPC HRG of the treatment specialty.
  struct Spc {
    const RuleEvaluator* Evaluator = nullptr;
    const TriggerMap* Map = nullptr;
    bool Bound() const { return Evaluator != nullptr && Map != nullptr; }
  };
  // The tables the final HRG is chosen from.
  struct Selection {
    const RuleEvaluator* Evaluator = nullptr;
    const ListMap* ProcHier = nullptr;
    const TriggerMap* Outpatient = nullptr;  // "Core1" / "OPCS"
    const TriggerMap* Default = nullptr;     // "Core5" / "Default"
    bool Bound() const {
      return Evaluator != nullptr && ProcHier != nullptr && Outpatient != nullptr && Default != nullptr;
    }
  };

  void Reset();
  bool PrepareEpisode(GroupingRecord& episode) const;
  bool UnbundleProcedures(GroupingRecord& episode) const;
  void AddSpcHrg(GroupingRecord& episode) const;
  void SelectHrg(GroupingRecord& episode) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  CodeDeletion deletion_;
  const ReferenceData* data_ = nullptr;
  CombinationReplacer combinations_;
  Unbundling unbundling_;
  Spc spc_;
  ProcedureTriggers procedures_;
  Selection selection_;
  const TriggerMap* mainSpecialty_ = nullptr;  // "Core6" / "MAINSPEF": required, not read
  bool complete_ = false;                      // Prepare ran to its end
};

}  // namespace vn

#endif  // VN_MODES_NAC_NACPROCESSOR_H_
