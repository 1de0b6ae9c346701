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
// `keyed` may spare look-ups: bit g (g < 31) clear says that group g of the
// pass keys no list by the code, so it is passed over; bit 31 stands for
// every group from the 32nd on. All bits set looks every group up.
bool MatchUnbundlingGroups(const UnbundlingPass& pass, int32_t position, GroupingRecord& record, bool* result,
                           uint32_t keyed = ~uint32_t{0});

// Every code some group of the given passes keys a trigger list by, made at
// preparation, with the groups that key it: a procedure none of them keys
// cannot match in any group, so it is passed over with one look-up instead
// of one per group, and one that some group keys is looked up only in the
// groups that key it.
class UnbundlingIndex {
 public:
  // The groups of up to two passes are told apart; a later pass's codes
  // are held, and every one of its groups counts as keying them.
  static constexpr std::size_t kPassesTold = 2;

  // The groups keying a code, one word of bits per pass (Keyed).
  using Groups = uint64_t;

  void Build(std::span<const std::vector<UnbundlingGroup>* const> passes);
  bool MayTrigger(std::string_view code) const { return codes_.contains(code); }
  // The groups of all passes keying `code`; nullptr when none does.
  const Groups* Find(std::string_view code) const { return FindIn(codes_, code); }
  // The bits of pass `pass` (its order in Build) in `groups`, as
  // MatchUnbundlingGroups takes them.
  static uint32_t Keyed(Groups groups, std::size_t pass) {
    return pass < kPassesTold ? static_cast<uint32_t>(groups >> (32 * pass)) : ~uint32_t{0};
  }

 private:
  CodeMap<Groups> codes_;
};

// The day count carried by a day-counted HRG: the field's text when it is
// present, non-empty and not "0", otherwise "1".
std::string_view DayCount(const GroupingRecord& record, const FieldKey& field);
inline std::string_view DayCount(const GroupingRecord& record, std::string_view field) {
  return DayCount(record, FieldKey(field));
}

}  // namespace vn

#endif  // VN_ENGINE_UNBUNDLING_H_
