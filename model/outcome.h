// The outcome of a record that cannot be grouped, written once for every
// mode and every step.
#ifndef VN_MODEL_OUTCOME_H_
#define VN_MODEL_OUTCOME_H_

#include <string_view>

#include "model/record.h"

namespace vn {

// The error HRG, also as trigger tables give it.
inline constexpr std::string_view kErrorHrg = "UZ01Z";
// The grouping-method flag of the error HRG.
inline constexpr std::string_view kErrorFlag = "U";

// Whether the record carries a "GroupingMethodFlag": the modes that report
// the grouping method set the flag with the error HRG, the others do not.
enum class MethodFlag : bool { kNotReported, kReported };

// The error HRG into "HRG", with MethodFlag::kReported the flag "U" into
// "GroupingMethodFlag", and Success false. The record's trace, if any, is
// told why: `reason`, or when none is given whether the record has errors.
inline void SetErrorOutcome(GroupingRecord& record, MethodFlag flag, std::string_view reason = {}) {
  static constexpr FieldKey kHrg = KnownKey("HRG");
  static constexpr FieldKey kFlag = KnownKey("GroupingMethodFlag");
  record.Fields.Set(kHrg, kErrorHrg);
  if (flag == MethodFlag::kReported) record.Fields.Set(kFlag, kErrorFlag);
  record.Success = false;
  if (record.Trace != nullptr) [[unlikely]] {
    if (reason.empty()) reason = record.Errors.empty() ? "no HRG was found" : "the record has errors";
    record.Trace->Fact(TraceFact{.Kind = TraceKind::kErrorReason, .Subject = kErrorHrg, .Detail = reason});
  }
}

}  // namespace vn

#endif  // VN_MODEL_OUTCOME_H_
