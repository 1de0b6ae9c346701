// Test helpers: reference tables built directly in memory, the way the
// loader leaves them, and records built from short literals. No files.
//
//   vn::fixture::TableBuilder tables;
//   tables.Qualifiers({"Y1"}, {"Z1"});                 // "Approach", "Site"
//   tables.List("Cardiac", {{"K401", 1}, {"Z1", 2}});
//   tables.Rule("HasCardiac", {{vn::RuleType::DataItemInList, "Procedure", "Cardiac"}});
//   tables.Rule("Always", {{vn::RuleType::True}});
//   tables.Trigger("Core1", "OPCS", "K401", "HasCardiac", "EA01A", "Always");
//   vn::GroupingRecord episode = vn::fixture::Record({{"Age", "54"}}, {{"Procedure", {"K401", "Z1"}}});
//
// Pointers handed out stay valid while the builder lives (the tables are
// node-based maps). Lists and rules must be defined before the lines and
// triggers that name them, as in the table files.
#ifndef VN_TESTS_ENGINEFIXTURE_H_
#define VN_TESTS_ENGINEFIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/catalogue.h"
#include "model/record.h"
#include "model/text.h"
#include "refdata/referencedata.h"
#include "refdata/tablerows.h"

namespace vn::fixture {

// One rule line as a RuleDefs row gives it; List names a list of the
// builder (empty: the line has no list). Written as a brace list from the
// type onwards: {RuleType::True}, {RuleType::DataItemInList, "Diagnosis",
// "Cardiac", 2, 99}, {RuleType::NestedDataItemInList, "Procedure", "Chain", 1, 99, 3}.
struct LineSpec {
  LineSpec(RuleType type, std::string_view dataItem = {}, std::string_view list = {}, int32_t from = 1,
           int32_t to = 99, int16_t threshold = 0)
      : Type(type), DataItem(dataItem), List(list), From(from), To(to), Threshold(threshold) {}

  RuleType Type;
  std::string DataItem;
  std::string List;
  int32_t From;
  int32_t To;
  int16_t Threshold;
};

// A rule line with the members the loader derives from its data item.
inline RuleLine MakeLine(RuleType type, std::string_view dataItem, const ListMap* list, int32_t from = 1,
                         int32_t to = 99, int16_t threshold = 0) {
  RuleLine line;
  line.Type = type;
  line.DataItem.assign(dataItem.data(), dataItem.size());
  line.List = list;
  line.From = from;
  line.To = to;
  line.Threshold = threshold;
  DeriveRuleLine(line);
  return line;
}

class TableBuilder {
 public:
  ReferenceData& Data() { return data_; }
  const ReferenceData& Data() const { return data_; }

  // Adds items to the list `name` (creating it); a repeated item takes the
  // later value, as later rows of the list file do.
  const ListMap& List(std::string_view name, std::initializer_list<std::pair<std::string_view, int32_t>> items) {
    ListMap& list = data_.Lists[std::string(name)];
    for (const auto& [item, value] : items) list[std::string(item)] = value;
    return list;
  }

  // Every code of the list with the value -1 ("no value").
  const ListMap& Codes(std::string_view name, std::initializer_list<std::string_view> codes) {
    ListMap& list = data_.Lists[std::string(name)];
    for (std::string_view code : codes) list[std::string(code)] = -1;
    return list;
  }

  // The qualifier lists "Approach" and "Site".
  void Qualifiers(std::initializer_list<std::string_view> approach, std::initializer_list<std::string_view> site) {
    Codes("Approach", approach);
    Codes("Site", site);
  }

  const ListMap* FindList(std::string_view name) const { return FindIn(data_.Lists, name); }

  const ValueSet& ValidationList(std::string_view name, std::initializer_list<std::string_view> values) {
    ValueSet& set = data_.ValidationLists[std::string(name)];
    for (std::string_view value : values) set.emplace(value);
    return set;
  }

  // Appends lines to the rule `name` (creating it; no lines makes an empty
  // rule, which holds).
  const RuleSet* Rule(std::string_view name, std::initializer_list<LineSpec> lines = {}) {
    RuleSet& rule = data_.Rules[std::string(name)];
    rule.Name.assign(name.data(), name.size());
    for (const LineSpec& line : lines) {
      const ListMap* list = nullptr;
      if (!line.List.empty()) {
        list = FindList(line.List);
        if (list == nullptr) ADD_FAILURE() << "rule " << name << " names the undefined list " << line.List;
      }
      rule.Lines.push_back(MakeLine(line.Type, line.DataItem, list, line.From, line.To, line.Threshold));
    }
    return &rule;
  }

  const RuleSet* FindRule(std::string_view name) const {
    const RuleSet* rule = FindIn(data_.Rules, name);
    if (rule == nullptr) ADD_FAILURE() << "undefined rule " << name;
    return rule;
  }

  // One trigger row: appended to the last group of the value's list when
  // that group has the same gate, else as a new group.
  void Trigger(std::string_view triggerSet, std::string_view codeType, std::string_view value,
               std::string_view rule, std::string_view hrg, std::string_view gate,
               std::string_view errorCode = {}) {
    TriggerList& list = data_.Triggers[std::string(triggerSet)][std::string(codeType)][std::string(value)];
    const RuleSet* gateRule = FindRule(gate);
    AppendTriggerRow(list, gateRule, TriggerEntry{std::string(hrg), std::string(errorCode), FindRule(rule)});
  }

  const TriggerMap* FindTriggerMap(std::string_view triggerSet, std::string_view codeType) const {
    const TriggerCodeTypes* types = FindIn(data_.Triggers, triggerSet);
    return types == nullptr ? nullptr : FindIn(*types, codeType);
  }

  const TriggerList* FindTriggerList(std::string_view triggerSet, std::string_view codeType,
                                     std::string_view value) const {
    const TriggerMap* map = FindTriggerMap(triggerSet, codeType);
    return map == nullptr ? nullptr : FindIn(*map, value);
  }

  // One combination row: procedure `key` becomes `value` when `rule` holds.
  void Combination(std::string_view key, std::string_view rule, std::string_view value) {
    data_.Combinations[std::string(key)].push_back(CombinationEntry{std::string(value), {}, FindRule(rule)});
  }

 private:
  ReferenceData data_;
};

// A record with the given single-valued fields and lists.
inline GroupingRecord Record(std::initializer_list<std::pair<std::string_view, std::string_view>> fields,
                             std::initializer_list<std::pair<std::string_view, TextList>> lists = {}) {
  GroupingRecord record;
  for (const auto& [name, value] : fields) record.Fields.Set(name, value);
  for (const auto& [name, values] : lists) record.Lists.Get(name) = values;
  return record;
}

// A record with only lists.
inline GroupingRecord ListRecord(std::initializer_list<std::pair<std::string_view, TextList>> lists) {
  return Record({}, lists);
}

}  // namespace vn::fixture

#endif  // VN_TESTS_ENGINEFIXTURE_H_
