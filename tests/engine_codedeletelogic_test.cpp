// Code deletion after unbundled matches, rule-code marking, and procedure
// combinations.
#include "engine/codedeletelogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ruleevaluator.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

using fixture::LineSpec;
using fixture::ListRecord;

// Marks as a text of 0s and 1s, one per procedure.
std::string MarksText(const MarkSet& marks) {
  std::string text;
  for (MarkSet::size_type i = 0; i < marks.size(); ++i) text += marks.test(i) ? '1' : '0';
  return text;
}

// Qualifiers: approach Y531, sites Z941 and Z942. Procedures K401, H011,
// T202, A012 are not qualifiers.
class CodeDeletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Qualifiers({"Y531"}, {"Z941", "Z942"});
    tables_.Codes("Cardiac", {"K401", "H011"});
    tables_.Codes("SecondSite", {"Z942"});
    tables_.List("Nested", {{"K401", 1}, {"Z941", 2}, {"Z942", 3}});
    tables_.Codes("Weights", {"K401", "H011"});
    tables_.Codes("Age", {"54"});
    tables_.Rule("Always", {{RuleType::True}});
    tables_.Rule("AgeOnly", {{RuleType::DataItemInList, "Age", "Age"}});
    tables_.Rule("HasCardiac", {{RuleType::DataItemInList, "Procedure", "Cardiac"}});
    ASSERT_TRUE(evaluator_.BindQualifierLists(tables_.Data()));
    ASSERT_TRUE(deletion_.Make(tables_.Data()));
  }

  // A match whose group gate and entry rule are the given rules.
  TriggerMatch Match(const char* gate, const char* rule) {
    group_ = TriggerGroup{tables_.FindRule(gate), {TriggerEntry{"VC01Z", "", tables_.FindRule(rule)}}};
    return TriggerMatch{&group_, &group_.Entries[0]};
  }

  fixture::TableBuilder tables_;
  RuleEvaluator evaluator_;
  CodeDeletion deletion_;
  TriggerGroup group_;
};

TEST_F(CodeDeletionTest, DeletesTheTriggerItsQualifiersAndTheRuleCodes) {
  struct Case {
    const char* name;
    TextList procedures;
    int32_t position;
    const char* gate;
    const char* rule;
    TextList expected;
  };
  const std::vector<Case> cases = {
      {"trigger and its qualifiers", {"K401", "Z941", "Y531", "H011"}, 0, "AgeOnly", "Always",
       {"", "", "", "H011"}},
      {"a blank code inside the run", {"K401", "", "Z941", "H011"}, 0, "Always", "AgeOnly", {"", "", "", "H011"}},
      {"trigger later in the list", {"H011", "K401", "T202", "Z941", "H011"}, 2, "Always", "Always",
       {"H011", "K401", "", "", "H011"}},
      {"gate codes with their qualifiers", {"T202", "Z941", "K401", "Y531", "Z942", "H011"}, 0, "HasCardiac",
       "Always", {"", "", "", "", "", "H011"}},
      {"entry rule codes", {"T202", "A012", "H011", "Z942"}, 0, "Always", "HasCardiac", {"", "A012", "", ""}},
      {"a position outside the list deletes only rule codes", {"A012", "K401"}, 5, "Always", "HasCardiac",
       {"A012", ""}},
      {"a negative position likewise", {"A012", "K401"}, -1, "Always", "Always", {"A012", "K401"}},
  };
  for (const Case& c : cases) {
    TextList procedures = c.procedures;
    DeleteMatchedCodes(deletion_, c.position, Match(c.gate, c.rule), procedures);
    EXPECT_EQ(procedures, c.expected) << c.name;
  }
}

TEST_F(CodeDeletionTest, UnboundDeletionChangesNothing) {
  CodeDeletion unbound;
  fixture::TableBuilder noSite;
  noSite.Codes("Approach", {"Y531"});
  EXPECT_FALSE(unbound.Make(noSite.Data()));
  TextList procedures = {"K401", "Z941"};
  DeleteMatchedCodes(unbound, 0, Match("Always", "HasCardiac"), procedures);
  EXPECT_EQ(procedures, (TextList{"K401", "Z941"}));
}

TEST_F(CodeDeletionTest, MarkingByRuleType) {
  struct Case {
    const char* name;
    LineSpec line;
    TextList procedures;
    int32_t position;
    bool markQualifiers;
    const char* expected;
  };
  const LineSpec inList{RuleType::DataItemInList, "Procedure", "Cardiac"};
  const LineSpec nested3{RuleType::NestedDataItemInList, "Procedure", "Nested", 1, 99, 3};
  const LineSpec rel{RuleType::RelDataItemInList, "Procedure", "SecondSite"};
  const LineSpec next{RuleType::NextDataItemInList, "Procedure", "Cardiac"};
  const std::vector<Case> cases = {
      {"in list: the whole window", inList, {"K401", "Z941", "T202", "H011"}, 0, false, "1001"},
      {"in list: qualifiers follow, a non-qualifier ends the line", inList,
       {"K401", "Z941", "Y531", "T202", "H011"}, 0, true, "11100"},
      {"in list: qualifiers beyond the window", {RuleType::DataItemInList, "Procedure", "Cardiac", 1, 1},
       {"K401", "Z941", "H011"}, 0, true, "110"},
      {"in list: window from 2", {RuleType::DataItemInList, "Procedure", "Cardiac", 2, 99}, {"K401", "H011"}, 0,
       false, "01"},
      {"in list: a marked qualifier goes on with the window", {RuleType::DataItemInList, "Procedure", "SecondSite"},
       {"Z942", "T202", "Z942"}, 0, true, "101"},
      {"in list: a blank code ends the run of qualifiers", inList, {"K401", "", "Z941", "T202"}, 0, true, "1000"},
      {"nested: the whole chain", nested3, {"K401", "Z941", "Z942"}, 0, true, "111"},
      {"nested: level-2 qualifiers only", nested3, {"K401", "Z941", "Z942"}, 0, false, "110"},
      {"nested: a blank code closes the chain", nested3, {"K401", "", "Z941"}, 0, true, "000"},
      {"nested: a later non-qualifier drops the chain", nested3, {"K401", "Z941", "T202"}, 0, true, "000"},
      {"nested: the chain open at the end is kept", nested3, {"K401", "T202", "K401", "Z941"}, 0, true, "0011"},
      {"nested: threshold 1 stops after the opening code",
       {RuleType::NestedDataItemInList, "Procedure", "Nested", 1, 99, 1}, {"K401", "Z941"}, 0, true, "10"},
      {"relative: the first qualifier", rel, {"K401", "Z941", "Z942"}, 0, true, "010"},
      {"relative: the first qualifier in the list", rel, {"K401", "Z941", "Z942"}, 0, false, "001"},
      {"relative: a non-qualifier ends the search", rel, {"K401", "T202", "Z942"}, 0, false, "000"},
      {"relative: a blank code ends the search", rel, {"K401", "", "Z942"}, 0, true, "000"},
      {"relative: after the given position", rel, {"Z942", "K401", "Z942"}, 1, false, "001"},
      {"next: any code with qualifiers", next, {"K401", "T202"}, 0, true, "01"},
      {"next: not in the list", next, {"K401", "T202"}, 0, false, "00"},
      {"next: in the list", next, {"K401", "H011"}, 0, false, "01"},
      {"next: past the end", next, {"K401"}, 0, true, "0"},
      {"all marks nothing", {RuleType::AllDataItemInList, "Procedure", "Cardiac"}, {"K401", "H011"}, 0, true, "00"},
      {"true marks nothing", {RuleType::True, "Procedure"}, {"K401", "H011"}, 0, true, "00"},
      {"sums mark nothing", {RuleType::SumListValues, "Procedure", "Weights"}, {"K401", "H011"}, 0, true, "00"},
      {"distinct sums mark nothing", {RuleType::SumDistinctValues, "Procedure", "Weights"}, {"K401"}, 0, true, "0"},
      {"DGVP types mark nothing", {RuleType::DGVPInList, "Procedure", "Cardiac"}, {"K401"}, 0, true, "0"},
      {"nested DGVP types mark nothing", {RuleType::NestedDGVPInList, "Procedure", "Cardiac"}, {"K401"}, 0, true,
       "0"},
      {"other items are not procedures", {RuleType::DataItemInList, "ProcedureOld", "Cardiac"}, {"K401"}, 0, true,
       "0"},
      {"a line without a list marks no listed code", {RuleType::DataItemInList, "Procedure", ""}, {"K401"}, 0,
       true, "0"},
      {"relative: a line without a list marks no qualifier", {RuleType::RelDataItemInList, "Procedure", ""},
       {"K401", "Z941", "Z942"}, 0, true, "000"},
      {"next: a line without a list marks nothing", {RuleType::NextDataItemInList, "Procedure", ""},
       {"K401", "T202"}, 0, true, "00"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const RuleSet* rule = tables_.Rule("Mark" + std::to_string(++n), {c.line});
    MarkSet marks(c.procedures.size());
    MarkRuleCodes(deletion_, c.position, rule, c.procedures, marks, c.markQualifiers);
    EXPECT_EQ(MarksText(marks), c.expected) << c.name;
  }
  MarkSet marks(1);
  MarkRuleCodes(deletion_, 0, nullptr, TextList{"K401"}, marks, true);
  EXPECT_TRUE(marks.none());
}

// A Lists row with an empty item puts the empty text into a qualifier
// list. Blank entries are deleted codes all the same: they end the
// qualifier run of an in-list line, the nested chain and the relative
// search; only the run after the triggering code passes over them.
TEST(CodeDeletionBlankTest, BlankIsNoQualifierEvenWhenAListHoldsTheEmptyItem) {
  fixture::TableBuilder tables;
  tables.Qualifiers({"Y531"}, {"Z941", "Z942", ""});
  tables.Codes("Cardiac", {"K401"});
  tables.Codes("SecondSite", {"Z942"});
  tables.List("Nested", {{"K401", 1}, {"Z941", 2}, {"Z942", 3}});
  tables.Rule("Always", {{RuleType::True}});
  CodeDeletion deletion;
  ASSERT_TRUE(deletion.Make(tables.Data()));
  EXPECT_FALSE(deletion.IsQualifier(""));
  EXPECT_TRUE(deletion.IsQualifier("Z941"));

  struct Case {
    const char* name;
    LineSpec line;
    TextList procedures;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"in list", {RuleType::DataItemInList, "Procedure", "Cardiac"}, {"K401", "", "Z941"}, "100"},
      {"nested", {RuleType::NestedDataItemInList, "Procedure", "Nested", 1, 99, 3}, {"K401", "", "Z941"}, "000"},
      {"relative", {RuleType::RelDataItemInList, "Procedure", "SecondSite"}, {"K401", "", "Z942"}, "000"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const RuleSet* rule = tables.Rule("Blank" + std::to_string(++n), {c.line});
    MarkSet marks(c.procedures.size());
    MarkRuleCodes(deletion, 0, rule, c.procedures, marks, true);
    EXPECT_EQ(MarksText(marks), c.expected) << c.name;
  }

  // The trigger run passes over the blank and takes Z941; T202 ends it.
  TriggerGroup group{tables.FindRule("Always"), {TriggerEntry{"VC01Z", "", tables.FindRule("Always")}}};
  TextList procedures = {"K401", "", "Z941", "T202", "Z942"};
  DeleteMatchedCodes(deletion, 0, TriggerMatch{&group, &group.Entries[0]}, procedures);
  EXPECT_EQ(procedures, (TextList{"", "", "", "T202", "Z942"}));
}

class CombinationTest : public CodeDeletionTest {
 protected:
  void SetUp() override {
    CodeDeletionTest::SetUp();
    tables_.Rule("Never", {{RuleType::DataItemInList, "Age", "Age"}});  // these records have no age
    tables_.Rule("SiteFollows", {{RuleType::NextDataItemInList, "Procedure", "SecondSite"}});
  }

  bool Apply(GroupingRecord& record) {
    CombinationReplacer replacer;
    EXPECT_TRUE(replacer.Make(&evaluator_, &deletion_, tables_.Data()));
    return ApplyCombinations(replacer, record);
  }
};

TEST_F(CombinationTest, ReplacesTheCodeAndBlanksTheCodesItsRuleUsed) {
  tables_.Combination("T202", "HasCardiac", "T202+K401");
  GroupingRecord record = ListRecord({{"Procedure", {"H011", "K401", "T202", "A012"}}});
  ASSERT_TRUE(Apply(record));
  // Both cardiac codes in the window are used by the rule.
  EXPECT_EQ(*record.Lists.Find("Procedure"), (TextList{"", "", "T202+K401", "A012"}));
  EXPECT_EQ(record.Fields.ValueOr("GateTriggerField"), "Procedure");
  EXPECT_EQ(record.Fields.ValueOr("GateTriggerPos"), "2");
}

TEST_F(CombinationTest, RulesSeeTheCurrentTriggerPosition) {
  tables_.Combination("K751", "SiteFollows", "K751+Z942");
  GroupingRecord record = ListRecord({{"Procedure", {"K751", "H011", "K751", "Z942"}}});
  ASSERT_TRUE(Apply(record));
  EXPECT_EQ(*record.Lists.Find("Procedure"), (TextList{"K751", "H011", "K751+Z942", ""}));
  EXPECT_EQ(record.Fields.ValueOr("GateTriggerPos"), "2");
}

TEST_F(CombinationTest, TheFirstHoldingEntryWins) {
  tables_.Combination("K751", "Never", "K751A");
  tables_.Combination("K751", "Always", "K751B");
  tables_.Combination("K751", "Always", "K751C");
  tables_.Combination("A012", "Never", "A012A");
  GroupingRecord record = ListRecord({{"Procedure", {"K751", "A012"}}});
  ASSERT_TRUE(Apply(record));
  EXPECT_EQ(*record.Lists.Find("Procedure"), (TextList{"K751B", "A012"}));
  EXPECT_EQ(record.Fields.ValueOr("GateTriggerPos"), "1");  // written before the rules are tried
}

TEST_F(CombinationTest, EachEntryIsReadWhenTheWalkReachesIt) {
  // T202's rule uses K401, so the combination of K401 never applies; the
  // code of the trigger is replaced even when its own rule blanked it.
  tables_.Combination("T202", "HasCardiac", "T202+K401");
  tables_.Combination("K401", "Always", "K401X");
  tables_.Combination("H011", "HasCardiac", "H011X");
  GroupingRecord record = ListRecord({{"Procedure", {"T202", "K401"}}});
  ASSERT_TRUE(Apply(record));
  EXPECT_EQ(*record.Lists.Find("Procedure"), (TextList{"T202+K401", ""}));

  GroupingRecord self = ListRecord({{"Procedure", {"H011", "A012"}}});
  ASSERT_TRUE(Apply(self));
  EXPECT_EQ(*self.Lists.Find("Procedure"), (TextList{"H011X", "A012"}));
}

TEST_F(CombinationTest, UnboundReplacerChangesNothing) {
  tables_.Combination("T202", "Always", "T202X");
  CombinationReplacer unbound;
  EXPECT_FALSE(unbound.Make(nullptr, &deletion_, tables_.Data()));
  GroupingRecord record = ListRecord({{"Procedure", {"T202"}}});
  EXPECT_FALSE(ApplyCombinations(unbound, record));
  EXPECT_EQ(*record.Lists.Find("Procedure"), (TextList{"T202"}));
  EXPECT_TRUE(record.Fields.empty());
}

}  // namespace
}  // namespace vn
