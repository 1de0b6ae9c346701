#include "model/record.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace vn {

uint64_t DrawFieldHashSeed() noexcept {
  // The address of a local varies with the stack's placement, the clock
  // with the start; the random device adds what the platform has, if any.
  uint64_t seed = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  int local = 0;
  seed ^= static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(&local)) * 0x9E3779B97F4A7C15ull;
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No random device: the clock and the address remain.
  }
  return seed;
}

void FieldMap::Set(std::string_view name, std::string_view value) {
  Get(name).assign(value.data(), value.size());
}

void FieldMap::Set(const FieldKey& key, std::string_view value) {
  Get(key).assign(value.data(), value.size());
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
