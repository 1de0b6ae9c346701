#include "model/record.h"

namespace vn {

void FieldMap::Set(std::string_view name, std::string_view value) {
  Get(name).assign(value.data(), value.size());
}

GroupingError GroupingError::FreeText(std::string_view field, std::string_view message) {
  GroupingError error;
  error.Field.assign(field.data(), field.size());
  error.Value.assign(message.data(), message.size());
  error.MessageId = kMsgFreeText;
  error.SectionId = kSectionEpisode;
  return error;
}

GroupingError GroupingError::Make(std::string_view field, std::string_view value, int32_t messageId,
                                  int32_t sectionId) {
  GroupingError error;
  error.Field.assign(field.data(), field.size());
  error.Value.assign(value.data(), value.size());
  error.MessageId = messageId;
  error.SectionId = sectionId;
  return error;
}

GroupingError GroupingError::AtPosition(std::string_view field, std::string_view value, int32_t position,
                                        int32_t messageId, int32_t sectionId) {
  GroupingError error = Make(field, value, messageId, sectionId);
  error.Index = Decimal(position);
  return error;
}

}  // namespace vn
