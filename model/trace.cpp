#include "model/trace.h"

#include "model/catalogue.h"
#include "model/record.h"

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

std::string ErrorWords(const GroupingError& error) {
  std::string words = error.Field.empty() ? std::string("the spell") : error.Field;
  if (!error.Index.empty()) words += " at position " + error.Index;
  if (error.MessageId != kMsgFreeText && !error.Value.empty()) words += " (\"" + error.Value + "\")";
  words += ": ";
  words.append(error.MessageId == kMsgFreeText ? std::string_view(error.Value) : MessageText(error.MessageId));
  return words;
}

void TraceErrors(TraceSink* sink, std::string_view subject, const std::vector<GroupingError>& errors,
                 std::size_t from) {
  if (sink == nullptr) return;
  for (std::size_t i = from; i < errors.size(); ++i) {
    const std::string words = "error on " + ErrorWords(errors[i]);
    sink->Fact(TraceFact{.Kind = TraceKind::kErrorReason, .Subject = subject, .Detail = words});
  }
}

}  // namespace vn
