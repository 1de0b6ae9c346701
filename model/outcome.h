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
// "GroupingMethodFlag", and Success false.
inline void SetErrorOutcome(GroupingRecord& record, MethodFlag flag) {
  record.Fields.Set("HRG", kErrorHrg);
  if (flag == MethodFlag::kReported) record.Fields.Set("GroupingMethodFlag", kErrorFlag);
  record.Success = false;
}

}  // namespace vn

#endif  // VN_MODEL_OUTCOME_H_
