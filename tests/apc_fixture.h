// In-memory reference tables and records for the admitted-care tests.
//
// ApcTables starts with every name the admitted-care mode binds, holding no
// trigger that matches, so a test adds only the rows its case needs.
#ifndef VN_TESTS_APC_FIXTURE_H_
#define VN_TESTS_APC_FIXTURE_H_

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/catalogue.h"
#include "model/record.h"
#include "modes/apc/apcprocessor.h"
#include "refdata/referencedata.h"
#include "refdata/tablerows.h"

namespace vn::apctest {

class ApcTables {
 public:
  ApcTables() {
    for (int age = 0; age <= 120; ++age) Valid("Age", {std::to_string(age)});
    for (int days = 0; days <= 400; ++days) Valid("EpiDur", {std::to_string(days)});
    for (int order = 1; order <= 99; ++order) {
      char id[4];
      std::snprintf(id, sizeof id, "%02d", order);
      Valid("EPIORDER", {id});
    }
    Valid("SEX", {"1", "2"});
    Valid("ADMISORC", {"19", "51"});
    Valid("ADMIMETH", {"11", "12", "21", "22"});
    Valid("DISDEST", {"19", "54"});
    Valid("DISMETH", {"1", "4"});
    Valid("MAINSPEF", {"100", "300", "315", "320", "501"});
    Valid("TRETSPEF", {"100", "300", "315", "320", "501"});
    Valid("NEOCARE", {"8"});
    Valid("CLASSPAT", {"1", "2"});
    Valid("ICD", {"A419", "A410", "J181", "J189", "I219", "S720", "T311", "R69X", "N390", "Z515"});
    Valid("OPCS", {"W371", "W381", "X621", "X401", "X702", "U051", "M452", "M471", "K634", "H011",
                   "Y751", "Z941"});

    List("Approach", "Y751", 1);
    List("Site", "Z941", 1);
    for (const char* name : {"ProcHier", "DiagHier", "PNCO", "MTPH", "Never"}) data.Lists[name];

    Line("TRUE", RuleType::True, "", "");
    // A window that holds no position: never true.
    Line("FALSE", RuleType::DataItemInList, "Diagnosis", "Never", 1, 0);

    for (const char* set : {"Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2", "Urehab",
                            "URenal"}) {
      data.Triggers[set]["OPCS"];
    }
    data.Triggers["Core1"]["ICD"];
    data.Triggers["Core1"]["OPCS"];
    data.Triggers["Core3"]["HRG6"];
    data.Triggers["Core4"]["ICD"];
    data.Triggers["Core4"]["OPCS"];
    data.Triggers["Core5"]["Default"]["0"];
    data.Triggers["Core7"]["Default"]["0"];
    data.Triggers["ABP1"]["HRG7"];
    data.Triggers["PBC1"]["ICD"];
    data.Triggers["USPC1"]["TRETSPEF"];
    data.Triggers["USPC3"]["SPC"];
  }

  void Valid(std::string_view list, std::initializer_list<std::string> values) {
    ValueSet& set = data.ValidationLists[std::string(list)];
    for (const std::string& value : values) set.insert(value);
  }

  void List(std::string_view list, std::string_view item, int32_t value) {
    data.Lists[std::string(list)][std::string(item)] = value;
  }

  // Appends a line to the rule `name`, as the rule loader would make it.
  void Line(std::string_view name, RuleType type, std::string_view item, std::string_view list,
            int32_t from = 1, int32_t to = 99, int16_t threshold = 0) {
    RuleSet& rule = data.Rules[std::string(name)];
    rule.Name = name;
    RuleLine line;
    line.Type = type;
    line.DataItem = item;
    line.List = list.empty() ? nullptr : &data.Lists[std::string(list)];
    line.From = from;
    line.To = to;
    line.Threshold = threshold;
    DeriveRuleLine(line);
    rule.Lines.push_back(std::move(line));
  }

  // Appends a trigger row; rows with the same gate share a group while they
  // follow each other under one trigger value, as in the trigger file.
  void Trigger(std::string_view set, std::string_view codeType, std::string_view value, std::string_view hrg,
               std::string_view rule = "TRUE", std::string_view gate = "TRUE", std::string_view error = "") {
    const RuleSet* ruleSet = &data.Rules.at(std::string(rule));
    const RuleSet* gateSet = &data.Rules.at(std::string(gate));
    TriggerList& list = data.Triggers[std::string(set)][std::string(codeType)][std::string(value)];
    AppendTriggerRow(list, gateSet, TriggerEntry{std::string(hrg), std::string(error), ruleSet});
  }

  ReferenceData data;
};

// A field of a record: name and value.
using Field = std::pair<const char*, const char*>;

// An episode that passes every field check of ApcTables, with `changes`
// applied over it (an empty value makes the field present and empty).
inline GroupingRecord ValidEpisode(std::initializer_list<Field> changes = {}, TextList diagnoses = {"A419"},
                                   TextList procedures = {}) {
  GroupingRecord episode;
  for (const Field& field : std::initializer_list<Field>{
           {"Id", "01"}, {"PROCODET", "RX1"}, {"Age", "40"}, {"SEX", "1"}, {"CLASSPAT", "1"},
           {"ADMISORC", "19"}, {"ADMIMETH", "11"}, {"DISDEST", "19"}, {"DISMETH", "1"}, {"EpiDur", "3"},
           {"MAINSPEF", "300"}, {"TRETSPEF", "300"}}) {
    episode.Fields.Set(field.first, field.second);
  }
  for (const Field& field : changes) episode.Fields.Set(field.first, field.second);
  episode.Lists.Get("Diagnosis") = std::move(diagnoses);
  episode.Lists.Get("Procedure") = std::move(procedures);
  return episode;
}

// A request of `episodes` with the spell "Id" `spellId` (none when null).
inline void FillSpell(SpellData& spell, std::vector<GroupingRecord> episodes, const char* spellId = "S1") {
  if (spellId != nullptr) spell.Spell.Fields.Set("Id", spellId);
  spell.Episodes = std::move(episodes);
}

inline std::string FieldOf(const GroupingRecord& record, std::string_view name) {
  const std::string* value = record.Fields.Find(name);
  return value == nullptr ? "<absent>" : *value;
}

inline TextList ListOf(const GroupingRecord& record, std::string_view name) {
  const TextList* list = record.Lists.Find(name);
  return list == nullptr ? TextList{"<absent>"} : *list;
}

// "Field:MessageId:Value:Index:Section" of each error, for compact checks.
inline std::vector<std::string> ErrorsOf(const GroupingRecord& record) {
  std::vector<std::string> out;
  for (const GroupingError& error : record.Errors) {
    out.push_back(error.Field + ":" + std::to_string(error.MessageId) + ":" + error.Value + ":" + error.Index +
                  ":" + std::to_string(error.SectionId));
  }
  return out;
}

}  // namespace vn::apctest

#endif  // VN_TESTS_APC_FIXTURE_H_
