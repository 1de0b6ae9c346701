#include "refdata/needs.h"

#include <algorithm>

namespace vn {
namespace {

// The entry of `need` in the tables; `*held` tells whether the tables hold
// it (a kTriggerMapIfSet of an absent set is held, with no entry).
const void* Lookup(const ReferenceData& data, const Need& need, bool* held) {
  *held = false;
  if (need.Kind == NeedKind::kList) {
    const ListMap* list = FindIn(data.Lists, need.Name);
    *held = list != nullptr;
    return list;
  }
  const TriggerCodeTypes* types = FindIn(data.Triggers, need.Name);
  if (types == nullptr) {
    *held = need.Kind == NeedKind::kTriggerMapIfSet;
    return nullptr;
  }
  const TriggerMap* map = FindIn(*types, need.CodeType);
  if (need.Kind != NeedKind::kTriggerList) {
    *held = map != nullptr;
    return map;
  }
  const TriggerList* list = map == nullptr ? nullptr : FindIn(*map, need.Value);
  *held = list != nullptr;
  return list;
}

}  // namespace

NeedResolver::NeedResolver(const ReferenceData& data, std::span<const Need> needs) : data_(data), needs_(needs) {
  found_.reserve(needs.size());
  for (const Need& need : needs) {
    bool held = false;
    const void* entry = Lookup(data, need, &held);
    if (!held) {
      missing_ = &need;
      return;
    }
    found_.push_back(entry);
  }
}

const void* NeedResolver::Found(const Need& need, NeedKind kind) const {
  auto it = std::find(needs_.begin(), needs_.end(), need);
  if (it == needs_.end()) {
    undeclared_ = true;
    return nullptr;
  }
  const std::size_t index = static_cast<std::size_t>(it - needs_.begin());
  if (index >= found_.size() || need.Kind != kind) return nullptr;
  return found_[index];
}

const ListMap* NeedResolver::List(const Need& need) const {
  return static_cast<const ListMap*>(Found(need, NeedKind::kList));
}

const TriggerMap* NeedResolver::Triggers(const Need& need) const {
  const NeedKind kind = need.Kind == NeedKind::kTriggerMapIfSet ? NeedKind::kTriggerMapIfSet : NeedKind::kTriggerMap;
  return static_cast<const TriggerMap*>(Found(need, kind));
}

const TriggerList* NeedResolver::TriggerValues(const Need& need) const {
  return static_cast<const TriggerList*>(Found(need, NeedKind::kTriggerList));
}

bool HasNeed(const ReferenceData& data, const Need& need) {
  bool held = false;
  Lookup(data, need, &held);
  return held;
}

std::string DescribeNeed(const ReferenceData& data, const Need& need) {
  if (need.Kind == NeedKind::kList) return "list \"" + std::string(need.Name) + "\" (Lists.csv.enc)";
  std::string text = "trigger set \"" + std::string(need.Name) + "\" / code type \"" + std::string(need.CodeType) + "\"";
  if (need.Kind == NeedKind::kTriggerList) text += " / trigger value \"" + std::string(need.Value) + "\"";
  text += " (TriggerAndRulesToHrg.csv.enc";
  const TriggerCodeTypes* types = FindIn(data.Triggers, need.Name);
  if (types == nullptr) {
    text += ": no row has this trigger set)";
  } else if (FindIn(*types, need.CodeType) == nullptr) {
    text += ": the trigger set has no row of this code type)";
  } else {
    text += ": no row has this trigger value)";
  }
  return text;
}

}  // namespace vn
