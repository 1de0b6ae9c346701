// Decides a named rule (a RuleSet of RuleLines) against one record.
#ifndef VN_ENGINE_RULEEVALUATOR_H_
#define VN_ENGINE_RULEEVALUATOR_H_

#include <stdexcept>
#include <string_view>
#include <vector>

#include "model/record.h"
#include "refdata/needs.h"
#include "refdata/referencedata.h"

namespace vn {

// Raised when "GateTriggerPos" holds no number while a rule needs it. It
// never reaches the host: Process answers it as an internal grouping error.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads "GateTriggerPos"-style positions: leading white space and a sign
// accepted, reading stops at the first non-digit; no digit at all throws
// ConversionError. Values beyond 32 bits saturate (they lie past any list).
int32_t ReadPosition(std::string_view text);

class RuleEvaluator {
 public:
  // Makes QualifierLists the "Approach" list, then the "Site" list, of the
  // list table (starting from empty, so a repeated preparation rebinds).
  // Returns false as soon as one is absent; "Approach" stays when only
  // "Site" is missing.
  bool BindQualifierLists(const ReferenceData& data);
  // The same from resolved needs (need::kApproach, need::kSite).
  bool BindQualifierLists(const NeedResolver& found);

  // True when every line of `rules` holds for `record`; false for a null
  // rule set; true for an empty one. Stops at the first false line. May
  // insert the empty fields "GateTriggerField", "GateTriggerPos" and "DGVP"
  // into record.Fields when a line reads them. Throws ConversionError only
  // for a non-numeric "GateTriggerPos" that a relative or next line needs.
  // A blank value (a deleted code) never matches a list; lines of the DGVP
  // types, of unknown types, and lines without a list (other than True)
  // are false.
  bool Evaluate(const RuleSet* rules, GroupingRecord& record, bool excludeDgvp) const;

  // A value is a qualifier when it is a key of at least one qualifier list.
  bool IsQualifier(std::string_view value) const;

  const std::vector<const ListMap*>& QualifierLists() const { return qualifierLists_; }

 private:
  bool EvaluateLine(const RuleLine& line, GroupingRecord& record, bool excludeDgvp) const;
  // Evaluate for a record that carries a trace: the same outcome, with one
  // fact per line tested.
  bool EvaluateTraced(const RuleSet* rules, GroupingRecord& record, bool excludeDgvp) const;

  std::vector<const ListMap*> qualifierLists_;
};

}  // namespace vn

#endif  // VN_ENGINE_RULEEVALUATOR_H_
