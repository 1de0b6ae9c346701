// Differential test of the grouping engine: a plain, slow model of rule
// evaluation, trigger search and code-deletion marking, written line by
// line from the rules (std::map records, no scratch tricks, no precomputed
// line members), compared with the engine on a few thousand random small
// cases from a fixed seed.
//
// The model's reading of the rules:
//  - a blank value never matches a list and is never a qualifier;
//  - in evaluation, qualifier runs (nested chains, the relative search)
//    pass over blanks; in code deletion a blank is a code that is not a
//    qualifier, so it ends the qualifier run of an in-list line, the
//    relative search and the nested chain; only the trigger run after the
//    triggering code in DeleteMatchedCodes passes over blanks;
//  - DGVPInList, NestedDGVPInList and lines that need a list but have none
//    are false and mark nothing; True, the sums and AllDataItemInList mark
//    nothing;
//  - the fields "DGVP", "GateTriggerField" and "GateTriggerPos" are read
//    with find-or-insert when a line's test needs them: "DGVP" by the DGVP
//    test, and by a nested line with ExcludeDgvp as soon as its values are
//    found; the trigger fields only once the item and its values pass.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/codedeletelogic.h"
#include "engine/ruleevaluator.h"
#include "engine/triggers.h"
#include "model/catalogue.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

// ---------------------------------------------------------------------------
// The model.

struct ModelRecord {
  std::map<std::string, std::string> Fields;
  std::map<std::string, std::vector<std::string>> Lists;
};

class Model {
 public:
  Model(const ListMap* approach, const ListMap* site) : approach_(approach), site_(site) {}

  // The list value of v, or nothing; a blank value is in no list.
  static std::optional<int32_t> ValueIn(const ListMap* list, const std::string& v) {
    if (list == nullptr || v.empty()) return std::nullopt;
    auto it = list->find(v);
    if (it == list->end()) return std::nullopt;
    return it->second;
  }
  static bool InList(const ListMap* list, const std::string& v) { return ValueIn(list, v).has_value(); }

  bool IsQualifier(const std::string& v) const {
    if (v.empty()) return false;
    return (approach_ != nullptr && approach_->count(v) > 0) || (site_ != nullptr && site_->count(v) > 0);
  }

  // Decimal reading: leading white space, a sign, then digits up to the
  // first non-digit. No digit: the conversion error.
  static int64_t ReadNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
      throw ConversionError("not a number");
    }
    int64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    return negative ? -value : value;
  }

  // --- Evaluate ---

  bool Evaluate(const RuleSet* rules, ModelRecord& record, bool excludeDgvp) const {
    if (rules == nullptr) return false;
    bool result = true;
    for (const RuleLine& line : rules->Lines) {
      result = result && Line(line, record, excludeDgvp);
      if (!result) break;
    }
    return result;
  }

  bool Line(const RuleLine& line, ModelRecord& record, bool excludeDgvp) const {
    const int type = static_cast<int>(line.Type);
    if (type == 4) return true;
    if (line.List == nullptr) return false;
    switch (type) {
      case 0:
        return DataItemInList(line, record, excludeDgvp);
      case 1:
        return Nested(line, record, excludeDgvp);
      case 5:
        return Sum(line, record, false);
      case 6:
        return Sum(line, record, true);
      case 7:
        return Relative(line, record);
      case 8:
        return All(line, record, excludeDgvp);
      case 9:
        return Next(line, record);
      default:
        return false;  // 2, 3 and anything else
    }
  }

  // The 1-based positions of the window that exist in `values`.
  static std::vector<std::size_t> WindowPositions(const RuleLine& line, const std::vector<std::string>& values) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 1; i <= values.size(); ++i) {
      if (static_cast<int64_t>(i) < line.From) continue;
      if (static_cast<int64_t>(i) > line.To) break;
      positions.push_back(i);
    }
    return positions;
  }

  // Type 0's test on the values of a multi-valued item.
  bool ValuesTest(const RuleLine& line, const std::vector<std::string>& values, ModelRecord& record,
                  bool excludeDgvp) const {
    const bool procedureItem = line.DataItem.rfind("Procedure", 0) == 0;
    if (excludeDgvp && procedureItem) {
      const std::string dgvp = record.Fields["DGVP"];
      bool firstSeen = false;
      for (std::size_t i : WindowPositions(line, values)) {
        const std::string& v = values[i - 1];
        if (!InList(line.List, v)) continue;
        if (!firstSeen) {
          firstSeen = true;
          if (v == dgvp) continue;
        }
        return true;
      }
      return false;
    }
    for (std::size_t i : WindowPositions(line, values)) {
      if (InList(line.List, values[i - 1])) return true;
    }
    return false;
  }

  bool DataItemInList(const RuleLine& line, ModelRecord& record, bool excludeDgvp) const {
    switch (DataItemKind(line.DataItem)) {
      case kItemSingle: {
        auto it = record.Fields.find(line.DataItem);
        return it != record.Fields.end() && InList(line.List, it->second);
      }
      case kItemList: {
        auto it = record.Lists.find(line.DataItem);
        return it != record.Lists.end() && ValuesTest(line, it->second, record, excludeDgvp);
      }
      default:
        return false;
    }
  }

  bool Nested(const RuleLine& line, ModelRecord& record, bool excludeDgvp) const {
    auto it = record.Lists.find(line.DataItem);
    if (it == record.Lists.end()) return false;
    const std::vector<std::string> values = it->second;
    if (excludeDgvp) (void)record.Fields["DGVP"];  // the line reads the dominant procedure
    std::set<int32_t> chain;
    bool dgvpPassed = false;
    for (std::size_t i = 1; i <= values.size(); ++i) {
      const std::string& v = values[i - 1];
      if (static_cast<int64_t>(i) < line.From) continue;
      if (static_cast<int64_t>(i) > line.To) return false;
      bool step3 = false;
      if (!chain.empty()) {
        const std::optional<int32_t> x = ValueIn(line.List, v);
        if (!v.empty() && !IsQualifier(v)) {
          chain.clear();
          step3 = true;
        } else if (x.has_value() && *x <= line.Threshold) {
          if (chain.count(*x) > 0) {
            chain.clear();
            step3 = true;
          } else {
            chain.insert(*x);
          }
        }
      } else {
        step3 = true;
      }
      if (step3) {
        if (excludeDgvp && !dgvpPassed && v == record.Fields["DGVP"]) {
          dgvpPassed = true;
          continue;
        }
        const std::optional<int32_t> x = ValueIn(line.List, v);
        if (x.has_value() && *x == 1) chain = {1};
      }
      if (static_cast<int64_t>(chain.size()) >= line.Threshold) return true;
    }
    return false;
  }

  bool Sum(const RuleLine& line, ModelRecord& record, bool distinct) const {
    auto it = record.Lists.find(line.DataItem);
    if (it == record.Lists.end()) return false;
    int64_t sum = 0;
    std::set<std::string> counted;
    for (std::size_t i : WindowPositions(line, it->second)) {
      const std::string& v = it->second[i - 1];
      const std::optional<int32_t> x = ValueIn(line.List, v);
      if (!x.has_value()) continue;
      if (distinct && !counted.insert(v).second) continue;
      sum += *x;
    }
    return sum >= line.Threshold;
  }

  bool Relative(const RuleLine& line, ModelRecord& record) const {
    if (DataItemKind(line.DataItem) != kItemList) return false;
    auto it = record.Lists.find(line.DataItem);
    if (it == record.Lists.end()) return false;
    if (record.Fields["GateTriggerField"] != line.DataItem) return false;
    const int64_t p = ReadNumber(record.Fields["GateTriggerPos"]);
    const std::vector<std::string>& values = it->second;
    for (int64_t k = p + 1; k < static_cast<int64_t>(values.size()); ++k) {
      if (k < 0) continue;
      const std::string& v = values[static_cast<std::size_t>(k)];
      if (!v.empty() && !IsQualifier(v)) return false;
      if (InList(line.List, v)) return true;
    }
    return false;
  }

  bool All(const RuleLine& line, ModelRecord& record, bool excludeDgvp) const {
    if (DataItemKind(line.DataItem) != kItemList) return DataItemInList(line, record, excludeDgvp);
    auto it = record.Lists.find(line.DataItem);
    if (it != record.Lists.end() && ValuesTest(line, it->second, record, excludeDgvp)) return true;
    auto old = record.Lists.find(line.DataItem + "Old");
    if (old == record.Lists.end()) return false;
    return ValuesTest(line, old->second, record, excludeDgvp);
  }

  bool Next(const RuleLine& line, ModelRecord& record) const {
    if (DataItemKind(line.DataItem) != kItemList) return false;
    auto it = record.Lists.find(line.DataItem);
    if (it == record.Lists.end()) return false;
    if (record.Fields["GateTriggerField"] != line.DataItem) return false;
    const int64_t k = ReadNumber(record.Fields["GateTriggerPos"]) + 1;
    const std::vector<std::string>& values = it->second;
    return k >= 0 && k < static_cast<int64_t>(values.size()) && InList(line.List, values[static_cast<std::size_t>(k)]);
  }

  // --- Trigger search: group and entry indexes, or -1, -1 ---

  std::pair<int, int> Match(const TriggerList& list, ModelRecord& record, bool excludeDgvp) const {
    for (std::size_t g = 0; g < list.size(); ++g) {
      if (!Evaluate(list[g].Gate, record, excludeDgvp)) continue;
      for (std::size_t e = 0; e < list[g].Entries.size(); ++e) {
        if (Evaluate(list[g].Entries[e].Rule, record, excludeDgvp)) {
          return {static_cast<int>(g), static_cast<int>(e)};
        }
      }
    }
    return {-1, -1};
  }

  // --- Code deletion ---

  void Mark(int64_t position, const RuleSet* rules, const std::vector<std::string>& procedures,
            std::vector<bool>& marks, bool markQualifiers) const {
    if (rules == nullptr) return;
    const int64_t n = static_cast<int64_t>(procedures.size());
    for (const RuleLine& line : rules->Lines) {
      if (line.DataItem != "Procedure") continue;
      if (line.List == nullptr) continue;  // a line without a list marks nothing
      switch (static_cast<int>(line.Type)) {
        case 0: {
          bool done = false;
          for (std::size_t i : WindowPositions(line, procedures)) {
            if (done) break;
            const std::string& code = procedures[i - 1];
            if (!InList(line.List, code)) continue;
            marks[i - 1] = true;
            if (markQualifiers && !IsQualifier(code)) {
              // Qualifier mode: the qualifiers that follow, also beyond To.
              for (std::size_t j = i; j < procedures.size(); ++j) {
                if (!IsQualifier(procedures[j])) break;
                marks[j] = true;
              }
              done = true;
            }
          }
          break;
        }
        case 1: {
          std::vector<bool> scratch(procedures.size(), false);
          int state = 1;
          for (std::size_t i : WindowPositions(line, procedures)) {
            if (state > line.Threshold) break;
            const std::string& code = procedures[i - 1];
            const std::optional<int32_t> level = ValueIn(line.List, code);
            if (state == 2) {
              if (IsQualifier(code)) {
                if (markQualifiers || (level.has_value() && *level == 2)) scratch[i - 1] = true;
                continue;
              }
              scratch.assign(procedures.size(), false);
              state = 1;
            }
            if (level.has_value() && *level == 1) {
              scratch[i - 1] = true;
              state = 2;
            }
          }
          for (std::size_t i = 0; i < scratch.size(); ++i) {
            if (scratch[i]) marks[i] = true;
          }
          break;
        }
        case 7: {
          for (int64_t k = position + 1; k < n; ++k) {
            if (k < 0) continue;
            const std::string& code = procedures[static_cast<std::size_t>(k)];
            if (!IsQualifier(code)) break;
            if (markQualifiers || InList(line.List, code)) {
              marks[static_cast<std::size_t>(k)] = true;
              break;
            }
          }
          break;
        }
        case 9: {
          const int64_t k = position + 1;
          if (k >= 0 && k < n) {
            const std::string& code = procedures[static_cast<std::size_t>(k)];
            if (markQualifiers || InList(line.List, code)) marks[static_cast<std::size_t>(k)] = true;
          }
          break;
        }
        default:
          break;  // 2, 3, 4, 5, 6, 8 mark nothing
      }
    }
  }

  void Delete(bool bound, int64_t position, const RuleSet* gate, const RuleSet* rule,
              std::vector<std::string>& procedures) const {
    if (!bound) return;
    std::vector<bool> marks(procedures.size(), false);
    Mark(position, gate, procedures, marks, true);
    Mark(position, rule, procedures, marks, true);
    bool run = false;
    for (std::size_t i = 0; i < procedures.size(); ++i) {
      if (static_cast<int64_t>(i) == position) {
        marks[i] = true;
        run = true;
        continue;
      }
      if (!run) continue;
      if (procedures[i].empty()) continue;
      if (!IsQualifier(procedures[i])) break;
      marks[i] = true;
    }
    for (std::size_t i = 0; i < procedures.size(); ++i) {
      if (marks[i]) procedures[i].clear();
    }
  }

 private:
  const ListMap* approach_;
  const ListMap* site_;
};

// ---------------------------------------------------------------------------
// Random cases.

const char* const kTypeNames[] = {"DataItemInList", "NestedDataItemInList", "DGVPInList", "NestedDGVPInList",
                                  "True", "SumListValues", "SumDistinctValues", "RelDataItemInList",
                                  "AllDataItemInList", "NextDataItemInList"};

// Procedures K401, H011, T202, A012; approach qualifiers Y531, Y532;
// site qualifiers Z941, Z942; and the blank (a deleted code).
const std::vector<std::string> kCodes = {"K401", "H011", "T202", "A012", "Y531", "Y532", "Z941", "Z942", ""};
const std::vector<std::string> kRecordLists = {"Procedure", "ProcedureOld", "Diagnosis", "DiagnosisOld",
                                               "CCAC",      "SEX",          "Widget"};
const std::vector<std::string> kLineItems = {"Procedure", "ProcedureOld", "Diagnosis", "CCAC", "SEX", "Widget"};

class EngineModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DataItemKind("SEX"), kItemSingle);
    ASSERT_EQ(DataItemKind("CCAC"), kItemList);
    ASSERT_EQ(DataItemKind("Widget"), kItemUnknown);
    ASSERT_EQ(DataItemKind("DiagnosisOld"), kItemUnknown);
    ReferenceData& data = tables_.Data();
    // The site list holds the empty item, as a Lists row with an empty
    // item column would: a blank is still no qualifier.
    data.Lists["Approach"] = {{"Y531", -1}, {"Y532", 2}};
    data.Lists["Site"] = {{"Z941", 2}, {"Z942", 3}, {"", -1}};
    for (int l = 0; l < kLists; ++l) {
      ListMap& list = data.Lists["L" + std::to_string(l)];
      for (const std::string& code : kCodes) {
        if (code.empty() && l % 3 != 0) continue;  // some lists hold the empty item
        if (Pick(2) == 0) list[code] = static_cast<int32_t>(Pick(5)) - 1;  // -1 .. 3
      }
    }
    // A chain list as nested lines use it: procedures at level 1, their
    // qualifiers at levels 2 and 3.
    data.Lists["Chain"] = {{"K401", 1}, {"H011", 1}, {"Z941", 2}, {"Y531", 2}, {"Z942", 3}, {"Y532", 3}};
    for (auto& [name, list] : data.Lists) lists_.push_back(&list);
    chain_ = &data.Lists["Chain"];
    ASSERT_TRUE(evaluator_.BindQualifierLists(data));
    ASSERT_TRUE(deletion_.Make(data));
  }

  std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  const std::string& Code() { return kCodes[Pick(kCodes.size())]; }

  RuleLine RandomLine(bool procedureMostly) {
    const RuleType type = static_cast<RuleType>(Pick(10));
    // Mostly the procedure items, where the DGVP test and marking apply.
    const std::size_t choice = Pick(4) != 0 ? (procedureMostly ? 0 : Pick(2)) : Pick(kLineItems.size());
    const std::string& item = kLineItems[choice];
    const ListMap* list = Pick(10) == 0 ? nullptr : lists_[Pick(lists_.size())];
    if (type == RuleType::NestedDataItemInList && Pick(2) == 0) list = chain_;
    static const int32_t kFrom[] = {-1, 0, 1, 1, 1, 2, 3, 4, 6};
    static const int32_t kTo[] = {0, 1, 2, 3, 5, 9, 99, 99};
    static const int16_t kThreshold[] = {-1, 0, 1, 1, 2, 2, 3, 3, 4, 5};
    return fixture::MakeLine(type, item, list, kFrom[Pick(std::size(kFrom))], kTo[Pick(std::size(kTo))],
                             kThreshold[Pick(std::size(kThreshold))]);
  }

  RuleSet RandomRule(bool procedureMostly) {
    RuleSet rule;
    rule.Name = "Random";
    // Mostly one line (the lines combine by a plain AND); sometimes none
    // (an empty rule holds), two or three.
    static const std::size_t kLines[] = {0, 1, 1, 1, 1, 1, 2, 3};
    const std::size_t lines = kLines[Pick(std::size(kLines))];
    for (std::size_t i = 0; i < lines; ++i) rule.Lines.push_back(RandomLine(procedureMostly));
    return rule;
  }

  // Codes drawn from a few of the alphabet, so that repeats (the dominant
  // procedure twice, a level twice in a chain) are common.
  TextList RandomCodes(std::size_t maxLength) {
    std::vector<std::string> few(2 + Pick(3));
    for (std::string& code : few) code = Code();
    TextList codes(Pick(maxLength + 1));
    for (std::string& code : codes) code = Pick(4) == 0 ? Code() : few[Pick(few.size())];
    return codes;
  }

  GroupingRecord RandomRecord() {
    GroupingRecord record;
    for (const std::string& name : kRecordLists) {
      if (Pick(3) != 0) record.Lists.Get(name) = RandomCodes(6);
    }
    if (Pick(2) == 0) record.Fields.Set("SEX", Code());
    if (Pick(4) == 0) record.Fields.Set("Widget", Code());
    if (Pick(4) != 0) {
      const TextList* procedures = record.Lists.Find("Procedure");
      record.Fields.Set("DGVP", procedures != nullptr && !procedures->empty() && Pick(4) != 0
                                    ? (*procedures)[Pick(procedures->size())]
                                    : Code());
    }
    // Trigger field and position are written together (so no conversion
    // error); a position alone is harmless.
    static const char* const kFields[] = {"Procedure", "Procedure", "Procedure", "ProcedureOld",
                                          "Diagnosis", "CCAC",      "SEX",       ""};
    static const char* const kPositions[] = {"-2", "-1", "0", "0", "1", "2", " 3", "+1", "4", "9"};
    const std::size_t gate = Pick(8);
    if (gate != 0) record.Fields.Set("GateTriggerPos", kPositions[Pick(std::size(kPositions))]);
    if (gate >= 2) record.Fields.Set("GateTriggerField", kFields[Pick(std::size(kFields))]);
    return record;
  }

  static ModelRecord ToModel(const GroupingRecord& record) {
    ModelRecord model;
    record.Fields.ForEach([&](const std::string& name, const std::string& value) { model.Fields[name] = value; });
    record.Lists.ForEach([&](const std::string& name, const TextList& values) { model.Lists[name] = values; });
    return model;
  }

  std::string ListName(const ListMap* list) const {
    if (list == nullptr) return "(none)";
    for (const auto& [name, candidate] : tables_.Data().Lists) {
      if (&candidate == list) {
        std::string text = name + "{";
        for (const std::string& code : kCodes) {
          auto it = candidate.find(code);
          if (it != candidate.end()) text += "'" + code + "':" + std::to_string(it->second) + " ";
        }
        return text + "}";
      }
    }
    return "?";
  }

  std::string Describe(const RuleSet* rule) const {
    if (rule == nullptr) return "(no rule)";
    std::ostringstream out;
    for (const RuleLine& line : rule->Lines) {
      out << "[" << kTypeNames[static_cast<int>(line.Type)] << " " << line.DataItem << " " << ListName(line.List)
          << " " << line.From << ".." << line.To << " t" << line.Threshold << "] ";
    }
    return out.str();
  }

  static std::string Describe(const ModelRecord& record) {
    std::ostringstream out;
    for (const auto& [name, value] : record.Fields) out << name << "='" << value << "' ";
    for (const auto& [name, values] : record.Lists) {
      out << name << "=[";
      for (const std::string& v : values) out << "'" << v << "' ";
      out << "] ";
    }
    return out.str();
  }

  static std::string Bits(const std::vector<bool>& marks) {
    std::string text;
    for (bool b : marks) text += b ? '1' : '0';
    return text;
  }

  static constexpr int kLists = 8;
  std::mt19937 rng_{20240611u};
  fixture::TableBuilder tables_;
  std::vector<const ListMap*> lists_;
  const ListMap* chain_ = nullptr;
  RuleEvaluator evaluator_;
  CodeDeletion deletion_;
  Model MakeModel() const {
    return Model(FindIn(tables_.Data().Lists, "Approach"), FindIn(tables_.Data().Lists, "Site"));
  }
};

TEST_F(EngineModelTest, EvaluateAgreesWithTheModel) {
  const Model model = MakeModel();
  int failures = 0;
  for (int n = 0; n < 8000 && failures < 10; ++n) {
    const RuleSet rule = RandomRule(false);
    const GroupingRecord base = RandomRecord();
    const bool excludeDgvp = Pick(2) == 0;
    GroupingRecord engineRecord = base;
    ModelRecord modelRecord = ToModel(base);
    const bool expected = model.Evaluate(&rule, modelRecord, excludeDgvp);
    const bool actual = evaluator_.Evaluate(&rule, engineRecord, excludeDgvp);
    const ModelRecord after = ToModel(engineRecord);
    if (actual != expected || after.Fields != modelRecord.Fields || after.Lists != modelRecord.Lists) {
      ++failures;
      ADD_FAILURE() << "case " << n << (excludeDgvp ? " excludeDgvp" : "") << "\n  rule: " << Describe(&rule)
                    << "\n  record: " << Describe(ToModel(base)) << "\n  model " << expected << ": "
                    << Describe(modelRecord) << "\n  engine " << actual << ": " << Describe(after);
    }
  }
  GroupingRecord record;
  EXPECT_FALSE(evaluator_.Evaluate(nullptr, record, false));
}

TEST_F(EngineModelTest, MatchTriggersAgreesWithTheModel) {
  const Model model = MakeModel();
  int failures = 0;
  for (int n = 0; n < 1000 && failures < 10; ++n) {
    std::vector<RuleSet> rules(12);
    std::size_t used = 0;
    TriggerList list(1 + Pick(3));
    for (TriggerGroup& group : list) {
      if (Pick(6) != 0) {
        rules[used] = RandomRule(false);
        group.Gate = &rules[used++];
      }
      group.Entries.resize(1 + Pick(3));
      for (TriggerEntry& entry : group.Entries) {
        rules[used] = RandomRule(false);
        entry.Rule = &rules[used++];
      }
    }
    const GroupingRecord base = RandomRecord();
    const bool excludeDgvp = Pick(2) == 0;
    GroupingRecord engineRecord = base;
    ModelRecord modelRecord = ToModel(base);
    const std::pair<int, int> expected = model.Match(list, modelRecord, excludeDgvp);
    TriggerMatch match;
    const bool found = MatchTriggers(evaluator_, engineRecord, list, excludeDgvp, &match);
    std::pair<int, int> actual{-1, -1};
    if (match.Group != nullptr && match.Entry != nullptr) {
      actual = {static_cast<int>(match.Group - list.data()),
                static_cast<int>(match.Entry - match.Group->Entries.data())};
    }
    const ModelRecord after = ToModel(engineRecord);
    if (found != (expected.first >= 0) || actual != expected || after.Fields != modelRecord.Fields) {
      ++failures;
      ADD_FAILURE() << "case " << n << ": model " << expected.first << "/" << expected.second << ", engine "
                    << actual.first << "/" << actual.second << "\n  record: " << Describe(ToModel(base));
    }
    // The screened search finds the same entry and leaves the same fields,
    // whichever rules it passes over without evaluating them.
    TriggerScreen screen;
    screen.Build(&list);
    GroupingRecord screenedRecord = base;
    TriggerMatch screened;
    const bool screenFound = screen.Match(evaluator_, screenedRecord, excludeDgvp, &screened);
    std::pair<int, int> fromScreen{-1, -1};
    if (screened.Group != nullptr && screened.Entry != nullptr) {
      fromScreen = {static_cast<int>(screened.Group - list.data()),
                    static_cast<int>(screened.Entry - screened.Group->Entries.data())};
    }
    if (screenFound != (expected.first >= 0) || fromScreen != expected ||
        ToModel(screenedRecord).Fields != modelRecord.Fields) {
      ++failures;
      ADD_FAILURE() << "case " << n << ": model " << expected.first << "/" << expected.second << ", screen "
                    << fromScreen.first << "/" << fromScreen.second << "\n  record: " << Describe(ToModel(base));
    }
  }
}

TEST_F(EngineModelTest, MarkRuleCodesAgreesWithTheModel) {
  const Model model = MakeModel();
  int failures = 0;
  for (int n = 0; n < 4000 && failures < 10; ++n) {
    const RuleSet rule = RandomRule(true);
    const TextList procedures = RandomCodes(7);
    const int32_t position = static_cast<int32_t>(Pick(10)) - 1;  // -1 .. 8
    const bool markQualifiers = Pick(2) == 0;
    std::vector<bool> expected(procedures.size(), false);
    model.Mark(position, &rule, procedures, expected, markQualifiers);
    MarkSet marks(procedures.size());
    MarkRuleCodes(deletion_, position, &rule, procedures, marks, markQualifiers);
    std::vector<bool> actual(procedures.size());
    for (std::size_t i = 0; i < procedures.size(); ++i) actual[i] = marks.test(i);
    if (actual != expected || marks.size() != procedures.size()) {
      ++failures;
      ModelRecord shown;
      shown.Lists["Procedure"] = procedures;
      ADD_FAILURE() << "case " << n << " position " << position << (markQualifiers ? " markQualifiers" : "")
                    << "\n  rule: " << Describe(&rule) << "\n  " << Describe(shown) << "\n  model  " << Bits(expected)
                    << "\n  engine " << Bits(actual);
    }
  }
}

TEST_F(EngineModelTest, DeleteMatchedCodesAgreesWithTheModel) {
  const Model model = MakeModel();
  CodeDeletion unbound;
  int failures = 0;
  for (int n = 0; n < 3000 && failures < 10; ++n) {
    const RuleSet gate = RandomRule(true);
    const RuleSet rule = RandomRule(true);
    const TextList procedures = RandomCodes(7);
    const int32_t position = static_cast<int32_t>(Pick(10)) - 1;  // -1 .. 8
    const bool bound = Pick(10) != 0;
    TriggerGroup group{&gate, {TriggerEntry{"VC01Z", "", &rule}}};
    TextList expected = procedures;
    model.Delete(bound, position, &gate, &rule, expected);
    TextList actual = procedures;
    DeleteMatchedCodes(bound ? deletion_ : unbound, position, TriggerMatch{&group, &group.Entries[0]}, actual);
    if (actual != expected) {
      ++failures;
      ModelRecord shown;
      shown.Lists["Procedure"] = procedures;
      shown.Lists["model"] = expected;
      shown.Lists["engine"] = actual;
      ADD_FAILURE() << "case " << n << " position " << position << (bound ? "" : " unbound")
                    << "\n  gate: " << Describe(&gate) << "\n  rule: " << Describe(&rule) << "\n  "
                    << Describe(shown);
    }
  }
}

}  // namespace
}  // namespace vn
