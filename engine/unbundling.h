// The procedure pass of unbundled HRGs, shared by admitted patient care and
// non-admitted consultations: a procedure code that triggers in an
// unbundling trigger set earns an unbundled HRG and is then deleted from
// the codes that drive the core HRG.
#ifndef VN_ENGINE_UNBUNDLING_H_
#define VN_ENGINE_UNBUNDLING_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/triggers.h"
#include "model/record.h"
#include "refdata/bindings.h"

namespace vn {

class RuleEvaluator;

// One pass of unbundling trigger sets over a procedure, e.g.
//   {.Groups = &first, .Evaluator = &evaluator, .Deletion = &deletion, .ReportCodingErrors = true}
struct UnbundlingPass {
  const std::vector<UnbundlingGroup>* Groups = nullptr;  // tried in order
  const RuleEvaluator* Evaluator = nullptr;
  const CodeDeletion* Deletion = nullptr;
  bool ReportCodingErrors = false;  // a "UZ01Z" entry adds its "UZ05" or "UZ06" error
};

// Handles a match of `group` for the procedure at `position`: appends the
// HRG ("UZ01Z" for an invalid or poorly coded procedure, with its "UZ05" or
// "UZ06" error when the pass reports coding errors; rehabilitation HRGs
// carry "*" and the days), records combined codes ("+") in "ProcedureOld",
// then deletes the matched codes. Returns false when the entry's HRG is
// "UZ01Z".
bool HandleUnbundledMatch(const UnbundlingPass& pass, const UnbundlingGroup& group, const TriggerMatch& match,
                          int32_t position, GroupingRecord& record);

// Tries the pass's groups in order for the procedure at `position` as it
// now stands and handles the first that matches. Returns true when one
// matched; sets *result to false when that match was a "UZ01Z" entry.
bool MatchUnbundlingGroups(const UnbundlingPass& pass, int32_t position, GroupingRecord& record, bool* result);

// Every code some group of the given passes keys a trigger list by, made at
// preparation: a procedure none of them keys cannot match in any group, so
// it is passed over with one look-up instead of one per group.
class UnbundlingIndex {
 public:
  void Build(std::span<const std::vector<UnbundlingGroup>* const> passes);
  bool MayTrigger(std::string_view code) const { return codes_.contains(code); }

 private:
  CodeSet codes_;
};

// The day count carried by a day-counted HRG: the field's text when it is
// present, non-empty and not "0", otherwise "1".
std::string_view DayCount(const GroupingRecord& record, std::string_view field);

}  // namespace vn

#endif  // VN_ENGINE_UNBUNDLING_H_
