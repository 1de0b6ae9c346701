#include "engine/ruleevaluator.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/fieldkeys.h"
#include "engine/positions.h"
#include "refdata/bindings.h"

namespace vn {

namespace {

// A few entries inline, the heap only for unusually long runs. Scratch
// state of one rule line: it never outlives the line.
template <class T, std::size_t N>
class Scratch {
 public:
  void push_back(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      overflow_.push_back(value);
    }
    ++size_;
  }
  void clear() {
    size_ = 0;
    overflow_.clear();
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return i < N ? inline_[i] : overflow_[i - N]; }
  bool contains(const T& value) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if ((*this)[i] == value) return true;
    }
    return false;
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> overflow_;
  std::size_t size_ = 0;
};

inline const ListMap::value_type* Entry(const ListMap& list, std::string_view value) {
  return FindCodeEntry(&list, value);
}

inline bool InList(const ListMap& list, std::string_view value) { return Entry(list, value) != nullptr; }

// Any value of the window in the line's list.
bool AnyInWindow(const RuleLine& line, const TextList& values) {
  const Window w = WindowOf(line, values.size());
  for (std::size_t i = w.Begin; i < w.End; ++i) {
    if (InList(*line.List, values[i])) return true;
  }
  return false;
}

// The window holds an in-list value other than one leading occurrence of
// the dominant procedure: the first in-list value is passed over when it is
// the "DGVP" code, any other in-list value decides.
bool DgvpTest(const RuleLine& line, const TextList& values, std::string_view dgvp) {
  const Window w = WindowOf(line, values.size());
  bool first = true;
  for (std::size_t i = w.Begin; i < w.End; ++i) {
    if (!InList(*line.List, values[i])) continue;
    if (first && values[i] == dgvp) {
      first = false;
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

int32_t ReadPosition(std::string_view text) {
  int32_t value = 0;
  if (!ParseLeadingInt(text, &value)) {
    throw ConversionError("GateTriggerPos is not a number: \"" + std::string(text) + "\"");
  }
  return value;
}

bool RuleEvaluator::BindQualifierLists(const ReferenceData& data) {
  return BindQualifierLists(NeedResolver(data, need::kQualifiers));
}

bool RuleEvaluator::BindQualifierLists(const NeedResolver& found) {
  qualifierLists_.clear();
  for (const Need& qualifiers : need::kQualifiers) {
    const ListMap* list = found.List(qualifiers);
    if (list == nullptr) return false;
    qualifierLists_.push_back(list);
  }
  return true;
}

bool RuleEvaluator::IsQualifier(std::string_view value) const {
  return IsQualifierIn(qualifierLists_, value);
}

bool RuleEvaluator::Evaluate(const RuleSet* rules, GroupingRecord& record, bool excludeDgvp) const {
  if (record.Trace != nullptr) [[unlikely]] return EvaluateTraced(rules, record, excludeDgvp);
  if (rules == nullptr) return false;
  for (const RuleLine& line : rules->Lines) {
    // A True line (most gates) holds without a call.
    if (line.Type != RuleType::True && !EvaluateLine(line, record, excludeDgvp)) return false;
  }
  return true;
}

namespace {

// Type 0 on a multi-valued item, also the test type 8 applies to the item
// and to its "Old" twin.
bool ListMembership(const RuleLine& line, const TextList& values, GroupingRecord& record, bool excludeDgvp) {
  if (excludeDgvp && line.IsProcedureItem) return DgvpTest(line, values, record.Fields.Read(Field<"DGVP">()));
  return AnyInWindow(line, values);
}

bool DataItemInList(const RuleLine& line, GroupingRecord& record, bool excludeDgvp) {
  switch (line.Kind) {
    case kItemSingle: {
      // The literal rule: the record holds the field and its value is in
      // the list, an empty value included when the list holds the empty
      // item. (A single-valued field is never deleted; only codes of lists
      // are, and a deleted code matches no list.)
      const std::string* value = record.Fields.Find(line.DataKey());
      return value != nullptr && FindListValue(line.List, *value) != nullptr;
    }
    case kItemList: {
      const TextList* values = record.Lists.Find(line.DataKey());
      return values != nullptr && ListMembership(line, *values, record, excludeDgvp);
    }
    default:
      return false;
  }
}

bool AllDataItemInList(const RuleLine& line, GroupingRecord& record, bool excludeDgvp) {
  if (line.Kind != kItemList) return DataItemInList(line, record, excludeDgvp);
  if (const TextList* values = record.Lists.Find(line.DataKey())) {
    if (ListMembership(line, *values, record, excludeDgvp)) return true;
  }
  const TextList* old = record.Lists.Find(line.OldKey());
  return old != nullptr && ListMembership(line, *old, record, excludeDgvp);
}

bool SumListValues(const RuleLine& line, const TextList& values) {
  const Window w = WindowOf(line, values.size());
  int64_t sum = 0;
  for (std::size_t i = w.Begin; i < w.End; ++i) {
    if (const ListMap::value_type* entry = Entry(*line.List, values[i])) sum += entry->second;
  }
  return sum >= line.Threshold;
}

// Each distinct text counts once. Equal texts find the same entry of the
// list, so the entries' addresses stand in for the texts.
bool SumDistinctValues(const RuleLine& line, const TextList& values) {
  constexpr std::size_t kInline = 32;
  const Window w = WindowOf(line, values.size());
  Scratch<const ListMap::value_type*, kInline> found;
  for (std::size_t i = w.Begin; i < w.End; ++i) {
    if (const ListMap::value_type* entry = Entry(*line.List, values[i])) found.push_back(entry);
  }
  int64_t sum = 0;
  if (found.size() <= kInline) {
    for (std::size_t i = 0; i < found.size(); ++i) {
      bool earlier = false;
      for (std::size_t j = 0; j < i && !earlier; ++j) earlier = found[j] == found[i];
      if (!earlier) sum += found[i]->second;
    }
  } else {
    std::vector<const ListMap::value_type*> all;
    all.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) all.push_back(found[i]);
    std::sort(all.begin(), all.end(), std::less<>());
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i == 0 || all[i] != all[i - 1]) sum += all[i]->second;
    }
  }
  return sum >= line.Threshold;
}

}  // namespace

bool RuleEvaluator::EvaluateLine(const RuleLine& line, GroupingRecord& record, bool excludeDgvp) const {
  if (line.Type == RuleType::True) return true;
  // Every other type reads the line's list; a line without one never holds.
  if (line.List == nullptr) return false;

  switch (line.Type) {
    case RuleType::DataItemInList:
      return DataItemInList(line, record, excludeDgvp);

    case RuleType::NestedDataItemInList: {
      const TextList* values = record.Lists.Find(line.DataKey());
      if (values == nullptr) return false;
      const std::string* dgvp = excludeDgvp ? &record.Fields.Read(Field<"DGVP">()) : nullptr;
      bool dgvpPassed = false;
      Scratch<int32_t, 16> chain;  // distinct levels of the open chain
      const std::size_t threshold = line.Threshold < 0 ? 0 : static_cast<std::size_t>(line.Threshold);
      const int64_t from = line.From;
      const int64_t to = line.To;
      for (std::size_t k = 0; k < values->size(); ++k) {
        const int64_t position = static_cast<int64_t>(k) + 1;
        if (position < from) continue;
        if (position > to) return false;
        const std::string& v = (*values)[k];
        bool startChain = chain.empty();
        if (!startChain) {
          if (!v.empty() && !IsQualifier(v)) {
            chain.clear();
            startChain = true;
          } else if (const ListMap::value_type* entry = Entry(*line.List, v);
                     entry != nullptr && entry->second <= line.Threshold) {
            if (chain.contains(entry->second)) {
              chain.clear();
              startChain = true;
            } else {
              chain.push_back(entry->second);
            }
          }
        }
        if (startChain) {
          if (dgvp != nullptr && !dgvpPassed && v == *dgvp) {
            dgvpPassed = true;
            continue;
          }
          const ListMap::value_type* entry = Entry(*line.List, v);
          if (entry != nullptr && entry->second == 1) chain.push_back(1);
        }
        if (chain.size() >= threshold) return true;
      }
      return false;
    }

    case RuleType::SumListValues: {
      const TextList* values = record.Lists.Find(line.DataKey());
      return values != nullptr && SumListValues(line, *values);
    }

    case RuleType::SumDistinctValues: {
      const TextList* values = record.Lists.Find(line.DataKey());
      return values != nullptr && SumDistinctValues(line, *values);
    }

    case RuleType::RelDataItemInList: {
      if (line.Kind != kItemList) return false;
      const TextList* values = record.Lists.Find(line.DataKey());
      if (values == nullptr) return false;
      if (record.Fields.Read(Field<"GateTriggerField">()) != line.DataItem) return false;
      const int32_t trigger = ReadPosition(record.Fields.Read(Field<"GateTriggerPos">()));
      for (std::size_t i = AfterPosition(trigger); i < values->size(); ++i) {
        const std::string& v = (*values)[i];
        if (!v.empty() && !IsQualifier(v)) return false;
        if (InList(*line.List, v)) return true;
      }
      return false;
    }

    case RuleType::AllDataItemInList:
      return AllDataItemInList(line, record, excludeDgvp);

    case RuleType::NextDataItemInList: {
      if (line.Kind != kItemList) return false;
      const TextList* values = record.Lists.Find(line.DataKey());
      if (values == nullptr) return false;
      if (record.Fields.Read(Field<"GateTriggerField">()) != line.DataItem) return false;
      const std::size_t next = NextPosition(ReadPosition(record.Fields.Read(Field<"GateTriggerPos">())), values->size());
      return next < values->size() && InList(*line.List, (*values)[next]);
    }

    default:
      // DGVPInList, NestedDGVPInList and unknown type numbers never hold.
      return false;
  }
}

namespace {

// The condition of a line in words: its type, data item, window and
// threshold where the type reads them.
std::string Condition(const RuleLine& line) {
  std::string text(RuleTypeKeyword(line.Type));
  if (line.Type == RuleType::True) return text;
  text += ' ';
  text += line.DataItem;
  switch (line.Type) {
    case RuleType::RelDataItemInList:
    case RuleType::NextDataItemInList:
      text += line.Type == RuleType::RelDataItemInList ? ", after the trigger" : ", next to the trigger";
      break;
    default:
      if (line.Kind == kItemList || line.Type == RuleType::NestedDataItemInList ||
          line.Type == RuleType::SumListValues || line.Type == RuleType::SumDistinctValues) {
        text += ", positions " + Decimal(line.From) + " to " +
                (line.To == std::numeric_limits<int32_t>::max() ? std::string("the last") : Decimal(line.To));
      }
      break;
  }
  if (line.Type == RuleType::NestedDataItemInList || line.Type == RuleType::SumListValues ||
      line.Type == RuleType::SumDistinctValues) {
    text += ", threshold " + Decimal(line.Threshold);
  }
  if (line.List == nullptr) text += ", without a list";
  return text;
}

// The values a line found in its list, space-separated: the field's value
// for a single-valued item, the in-list values of the window (or after the
// trigger) for a multi-valued one, the "Old" twin's too for type 8.
std::string QualifyingCodes(const RuleLine& line, GroupingRecord& record) {
  std::string codes;
  if (line.List == nullptr || line.Type == RuleType::True) return codes;
  const auto add = [&codes, &line](const std::string& value) {
    if (!InList(*line.List, value)) return;
    if (!codes.empty()) codes += ' ';
    codes += value;
  };
  if (line.Kind == kItemSingle &&
      (line.Type == RuleType::DataItemInList || line.Type == RuleType::AllDataItemInList)) {
    if (const std::string* value = record.Fields.Find(line.DataItem)) add(*value);
    return codes;
  }
  const auto walk = [&](const TextList& values) {
    if (line.Type == RuleType::RelDataItemInList || line.Type == RuleType::NextDataItemInList) {
      const std::string* position = record.Fields.Find(Field<"GateTriggerPos">());
      int32_t trigger = 0;
      if (position == nullptr || !ParseLeadingInt(*position, &trigger)) return;
      for (std::size_t i = AfterPosition(trigger); i < values.size(); ++i) {
        add(values[i]);
        if (line.Type == RuleType::NextDataItemInList) return;
      }
      return;
    }
    const Window w = WindowOf(line, values.size());
    for (std::size_t i = w.Begin; i < w.End; ++i) add(values[i]);
  };
  if (const TextList* values = record.Lists.Find(line.DataItem)) walk(*values);
  if (line.Type == RuleType::AllDataItemInList) {
    if (const TextList* old = record.Lists.Find(line.OldItem)) walk(*old);
  }
  return codes;
}

}  // namespace

bool RuleEvaluator::EvaluateTraced(const RuleSet* rules, GroupingRecord& record, bool excludeDgvp) const {
  TraceSink* trace = record.Trace;
  if (rules == nullptr) {
    trace->Fact(TraceFact{.Kind = TraceKind::kRuleUnknown, .Holds = 0});
    return false;
  }
  for (const RuleLine& line : rules->Lines) {
    const bool holds = EvaluateLine(line, record, excludeDgvp);
    const std::string codes = holds ? QualifyingCodes(line, record) : std::string();
    const std::string condition = Condition(line);
    trace->Fact(TraceFact{.Kind = TraceKind::kRuleLine,
                          .Subject = rules->Name,
                          .Value = codes,
                          .Detail = condition,
                          .Row = line.Source,
                          .Holds = static_cast<int8_t>(holds)});
    if (!holds) return false;
  }
  return true;
}

}  // namespace vn
