#include "model/trace.h"

namespace vn {

const char* TableFileName(TableFile file) {
  switch (file) {
    case TableFile::ValidationLists:
      return "ValidationLists.csv.enc";
    case TableFile::Lists:
      return "Lists.csv.enc";
    case TableFile::RuleDefs:
      return "RuleDefs.csv.enc";
    case TableFile::Triggers:
      return "TriggerAndRulesToHrg.csv.enc";
    case TableFile::Combination:
      return "Combination.csv.enc";
    case TableFile::Code:
      return "Code.csv.enc";
    case TableFile::None:
      break;
  }
  return "";
}

}  // namespace vn
