// The mode kit: what every mode shares, written once. A mode describes
// itself (ModeDescription), keeps everything its preparation makes in one
// Bindings aggregate, and implements Bind and Group; ModeBase does the
// descriptor slots, the preparation's frame and the error outcome.
#ifndef VN_MODES_MODEKIT_H_
#define VN_MODES_MODEKIT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "model/outcome.h"
#include "model/record.h"
#include "modes/modeprocessor.h"
#include "refdata/needs.h"
#include "refdata/referencedata.h"
#include "validation/episodevalidator.h"

namespace vn {

using FieldNames = std::span<const std::string_view>;

// The name a record's steps are traced under ("episode 01": `what` and the
// record's "Id"); empty, and nothing built, when the record has no trace.
inline std::string TracedName(const GroupingRecord& record, std::string_view what) {
  if (record.Trace == nullptr) return std::string();
  std::string name(what);
  name += ' ';
  name.append(record.Fields.ValueOr("Id"));
  return name;
}

// Runs one step of grouping inside a trace step named `name` (nothing
// more when the trace is null) and gives back what the step returns.
template <class Step>
decltype(auto) RunStep(TraceSink* trace, std::string_view name, Step&& step) {
  TraceStep traced(trace, name);
  return step();
}

// Everything constant about a mode.
struct ModeDescription {
  const char* Name = "";
  const char* Description = "";
  int32_t MaxEpisodes = 1;
  bool HideSpellOutput = true;
  MethodFlag ErrorFlag = MethodFlag::kNotReported;  // whether the error outcome sets "GroupingMethodFlag"
  // Whether the spell succeeds only when every one of its records does
  // (every mode but NCC, whose spell has a rule of its own).
  bool SpellNeedsEveryRecord = true;
  // The reference-data names the mode binds, each once, in the order it
  // binds them: preparation stops at the first one the data lacks.
  std::span<const Need> Needs = {};
  // The episode field checks, in order; a check whose validation list is
  // missing is left out, and preparation goes on.
  std::span<const FieldCheckSpec> Checks = {};
  // The published field lists (the spell input list is empty in every mode).
  FieldNames InputEpisodeFields = {};
  FieldNames OutputEpisodeFields = {};
  FieldNames OutputSpellFields = {};
};

// How far the last preparation got.
enum class Preparation : uint8_t {
  kNever,     // Prepare never ran
  kStopped,   // it ran and failed: a name was missing, or a binding failed
  kComplete,  // it ran to its end
};

// Contract (on top of IModeProcessor's):
//  - Prepare resets the mode's bindings to empty, resolves the
//    description's needs in order (keeping the first missing one), lets
//    the mode Bind from them and, when that succeeded and nothing was
//    missing, publishes the field lists. Until then the lists are empty.
//  - FirstMissing and State describe the last Prepare.
//  - Group lets the mode group the spell (GroupSpell) and, when that
//    succeeded, settles every record's Success by the one rule all modes
//    share: a record whose HRG is the error HRG has failed, whatever
//    produced it (an error, an unbundling row, a table row or a fall-back
//    that yields it without an error); so has a record left without an HRG
//    because the mode's preparation failed. Where the spell needs every
//    record, a failed record fails the spell. Only Success changes: the
//    HRG, the flag and every other field stay as derived.
class ModeBase : public IModeProcessor {
 public:
  explicit ModeBase(const ModeDescription& description) : description_(description) {}

  const char* Name() const final { return description_.Name; }
  const char* Description() const final { return description_.Description; }
  bool Prepare(ReferenceData& data) final;
  bool Group(SpellData& spell) const final;
  const FieldNameList& OutputSpellFields() const final { return outputSpell_; }
  const FieldNameList& OutputEpisodeFields() const final { return outputEpisode_; }
  const FieldNameList& InputSpellFields() const final { return inputSpell_; }
  const FieldNameList& InputEpisodeFields() const final { return inputEpisode_; }
  int32_t MaxEpisodes() const final { return description_.MaxEpisodes; }
  bool HideSpellOutput() const final { return description_.HideSpellOutput; }
  const OutputFieldList* ResolvedOutputSpellFields() const final { return &resolvedSpell_; }
  const OutputFieldList* ResolvedOutputEpisodeFields() const final { return &resolvedEpisode_; }

  const ModeDescription& Describe() const { return description_; }
  // The first needed name the last Prepare found missing; null when none.
  const Need* FirstMissing() const { return firstMissing_; }
  Preparation State() const { return state_; }
  // The last Prepare completed: every need found, every binding made.
  bool Prepared() const { return state_ == Preparation::kComplete; }

 protected:
  // Empties the mode's bindings (one assignment of a fresh aggregate).
  virtual void ResetBindings() = 0;
  // Groups the spell as the mode does; false when it could not (see
  // IModeProcessor::Group).
  virtual bool GroupSpell(SpellData& spell) const = 0;
  // Binds the mode from the resolved needs; false when a binding failed.
  // Unresolved needs come back null, so a mode binds what it can.
  virtual bool Bind(const ReferenceData& data, const NeedResolver& found) = 0;

  // A validator of the description's field checks.
  std::unique_ptr<EpisodeValidator> MakeValidator(const ReferenceData& data) const;
  // The error outcome of the mode (see SetErrorOutcome).
  void SetError(GroupingRecord& record, std::string_view reason = {}) const {
    SetErrorOutcome(record, description_.ErrorFlag, reason);
  }
  // The outcome rule (see Group) for one record, for a mode that folds its
  // records into the spell while it groups (admitted care: a failed
  // episode makes the spell's checks fail). Returns the record's Success.
  bool SettleRecord(GroupingRecord& record) const;

 private:
  void ClearFieldLists();
  void SettleOutcome(SpellData& spell) const;

  const ModeDescription& description_;
  const Need* firstMissing_ = nullptr;
  Preparation state_ = Preparation::kNever;
  FieldNameList outputSpell_;
  FieldNameList outputEpisode_;
  FieldNameList inputSpell_;
  FieldNameList inputEpisode_;
  OutputFieldList resolvedSpell_;    // outputSpell_ resolved
  OutputFieldList resolvedEpisode_;  // outputEpisode_ resolved
};

// A mode whose bindings are the aggregate `Bindings`, reset in one
// statement at the start of every preparation.
template <class Bindings>
class BoundMode : public ModeBase {
 public:
  using ModeBase::ModeBase;

 protected:
  void ResetBindings() final { bound_ = Bindings{}; }
  Bindings bound_;
};

}  // namespace vn

#endif  // VN_MODES_MODEKIT_H_
