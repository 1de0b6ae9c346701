#include "validation/episodevalidator.h"

#include <string>
#include <utility>

namespace vn {

namespace {

inline bool Allowed(const ValueSet* list, std::string_view value) {
  return list == nullptr || list->find(value) != list->end();
}

// The same through the check's packed or flat copy of its list, when it
// has one.
inline bool Allowed(const FieldCheck& check, std::string_view value) {
  if (check.Packed != nullptr) return check.Packed->Contains(value);
  if (check.Flat != nullptr && value.size() <= ShortCodeSet::kMaxLength) return check.Flat->Contains(value);
  return Allowed(check.List, value);
}

// Lists this long are copied flat for multi-valued items (the diagnosis and
// procedure code lists); shorter ones stay in the caches anyway.
constexpr std::size_t kFlatFrom = 1024;

// Tells the record's trace that a check failed: `value` empty for a blank.
void TraceFailure(GroupingRecord& record, const FieldCheck& check, std::string_view field,
                  std::string_view value, int32_t position) {
  if (record.Trace == nullptr) [[likely]] return;
  record.Trace->Fact(TraceFact{.Kind = TraceKind::kValidationFailed,
                               .Subject = field,
                               .Value = value,
                               .Detail = check.ListName,
                               .Row = TableRow{check.List == nullptr ? TableFile::None : TableFile::ValidationLists},
                               .Position = position});
}

}  // namespace

bool EpisodeValidator::AddField(std::string_view name, std::string_view listName, bool optional,
                                std::string_view replacement, std::string_view reportAs,
                                std::string_view invalidFlag) {
  const ValueSet* list = nullptr;
  if (!listName.empty()) {
    list = lists_ == nullptr ? nullptr : FindIn(*lists_, listName);
    if (list == nullptr) return false;
  }
  FieldCheck check;
  check.Name.assign(name.data(), name.size());
  check.List = list;
  check.ListName.assign(listName.data(), listName.size());
  check.Optional = optional;
  check.Kind = DataItemKind(name);
  check.NameHash = FieldNameHash(check.Name);
  check.NameNumber = static_cast<int16_t>(FieldNumberOf(check.Name));
  if (list != nullptr) {
    auto packed = std::make_shared<PackedCodeSet>();
    if (packed->Build(*list)) check.Packed = std::move(packed);
  }
  if (list != nullptr && check.Packed == nullptr && check.Kind == kItemList && list->size() >= kFlatFrom) {
    auto flat = std::make_shared<ShortCodeSet>();
    flat->Build(*list);
    check.Flat = std::move(flat);
  }
  check.Replacement.assign(replacement.data(), replacement.size());
  check.ReportAs.assign(reportAs.data(), reportAs.size());
  check.InvalidFlag.assign(invalidFlag.data(), invalidFlag.size());
  checks_.push_back(std::move(check));
  return true;
}

void EpisodeValidator::Prefetch(const GroupingRecord& record) const {
  for (const FieldCheck& check : checks_) {
    if (check.Kind != kItemList) continue;
    if (check.Packed != nullptr) {
      // Only the large lists miss the caches.
      if (check.List->size() < kFlatFrom) continue;
      if (const TextList* values = record.Lists.Find(check.Key())) {
        for (const std::string& value : *values) check.Packed->Prefetch(value);
      }
    } else if (check.Flat != nullptr) {
      if (const TextList* values = record.Lists.Find(check.Key())) {
        for (const std::string& value : *values) {
          if (value.size() <= ShortCodeSet::kMaxLength) check.Flat->Prefetch(value);
        }
      }
    }
  }
}

bool EpisodeValidator::Validate(GroupingRecord& record) const {
  bool ok = true;
  const int32_t section = Section();
  // The probes of the large lists asked for first, so that their cache
  // misses overlap with each other and with the checks before them.
  Prefetch(record);
  for (const FieldCheck& check : checks_) {
    if (check.Kind == kItemSingle) {
      const std::string_view reported = check.ReportAs.empty() ? check.Name : check.ReportAs;
      std::string* value = record.Fields.Find(check.Key());
      if (value == nullptr || value->empty()) {
        if (check.Optional) continue;
        ok = false;
        if (value == nullptr) record.Fields.Get(check.Key());
        record.Errors.push_back(GroupingError::Make(reported, {}, kMsgIsBlank, section));
        TraceFailure(record, check, reported, {}, -1);
        continue;
      }
      if (Allowed(check, *value)) continue;
      ok = false;
      record.Errors.push_back(GroupingError::Make(reported, *value, kMsgIsInvalid, section));
      TraceFailure(record, check, reported, *value, -1);
      if (!check.Replacement.empty()) *value = check.Replacement;
      if (!check.InvalidFlag.empty()) record.Fields.Add(check.InvalidFlag, "F");
    } else if (check.Kind == kItemList) {
      TextList* values = record.Lists.Find(check.Key());
      if (values == nullptr) {
        if (check.Optional) continue;
        ok = false;
        record.Lists.Get(check.Key());
        record.Errors.push_back(GroupingError::AtPosition(check.Name, {}, 0, kMsgIsBlank, section));
        TraceFailure(record, check, check.Name, {}, 0);
        continue;
      }
      for (std::size_t i = 0; i < values->size(); ++i) {
        std::string& value = (*values)[i];
        if (check.Optional && value.empty()) continue;
        if (Allowed(check, value)) continue;
        ok = false;
        record.Errors.push_back(
            GroupingError::AtPosition(check.Name, value, static_cast<int32_t>(i), kMsgIsInvalid, section));
        TraceFailure(record, check, check.Name, value, static_cast<int32_t>(i));
        if (!check.Replacement.empty()) value = check.Replacement;
      }
    }
    // A name the catalogue does not know is not checked.
  }
  return ok;
}

}  // namespace vn
