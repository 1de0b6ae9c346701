// Texts that admitted-care grouping writes into record fields.
//
// They are held as std::string constants rather than passed as literals:
// GCC 12 warns falsely (-Wrestrict) when std::string::assign is inlined
// with a literal source.
#ifndef VN_MODES_APC_APCTEXTS_H_
#define VN_MODES_APC_APCTEXTS_H_

#include <string>

namespace vn::apc {

inline const std::string kErrorHrg = "UZ01Z";
inline const std::string kErrorFlag = "U";
inline const std::string kNoPbc = "PBC02U1";
inline const std::string kZero = "0";
inline const std::string kOne = "1";
inline const std::string kEmpty;
inline const std::string kDiagnosis = "Diagnosis";
inline const std::string kProcedure = "Procedure";
inline const std::string kChild = "Child";
inline const std::string kAdult = "Adult";
inline const std::string kElective = "ELE";
inline const std::string kDayCase = "DAY";
inline const std::string kRegular = "REG";
inline const std::string kNonElective = "NON";
inline const std::string kEmergency = "EMR";

}  // namespace vn::apc

#endif  // VN_MODES_APC_APCTEXTS_H_
