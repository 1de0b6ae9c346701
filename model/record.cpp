#include "model/record.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vn {

void FieldMap::Set(std::string_view name, std::string_view value) { Set(FieldKey(name), value); }

void FieldMap::SetLonger(const FieldKey& key, std::string_view value) {
  if (!key.Known()) {
    Get(key).assign(value.data(), value.size());
    return;
  }
  std::string& text = Overwritten(key.Number());
  text.assign(value.data(), value.size());
  Noted(key.Number(), text.capacity());
}

void GroupingRecord::Clear() {
  constexpr std::size_t kKeptErrors = 64;
  Success = false;
  if (Errors.capacity() > kKeptErrors) {
    std::vector<GroupingError>().swap(Errors);
  } else {
    Errors.clear();
  }
  Fields.Clear();
  Lists.Clear();
  Trace = nullptr;
}

GroupingRecord& SpellData::AddEpisode() {
  if (spare_.empty()) return Episodes.emplace_back();
  GroupingRecord& episode = Episodes.emplace_back(std::move(spare_.back()));
  spare_.pop_back();
  return episode;
}

void SpellData::Clear() {
  Spell.Clear();
  SpellOutput = &Spell;
  EpisodeRefs.clear();
  // The last episodes first, so that AddEpisode hands them out in their
  // order again.
  for (std::size_t i = Episodes.size(); i-- > 0;) {
    if (spare_.size() == kKeptEpisodes) break;
    GroupingRecord& episode = Episodes[i];
    episode.Clear();
    spare_.push_back(std::move(episode));
  }
  Episodes.clear();
  if (Episodes.capacity() > kKeptEpisodes) {
    std::vector<GroupingRecord>().swap(Episodes);
    std::vector<GroupingRecord*>().swap(EpisodeRefs);
  }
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
