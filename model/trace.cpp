#include "model/trace.h"

#include "model/catalogue.h"
#include "model/record.h"

namespace vn {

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
