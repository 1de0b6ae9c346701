// Rule evaluation: the ten line types over small in-memory tables.
#include "engine/ruleevaluator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/enginefixture.h"

namespace vn {
namespace {

using fixture::LineSpec;
using fixture::ListRecord;
using fixture::Record;

// Codes used throughout: procedures K401 (cardiac), H011 (colon), T202;
// site qualifiers Z941, Z942; approach qualifier Y531.
class RuleEvaluatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Qualifiers({"Y531"}, {"Z941", "Z942"});
    tables_.Codes("Cardiac", {"K401", "H011"});
    ASSERT_TRUE(evaluator_.BindQualifierLists(tables_.Data()));
  }

  // Evaluates a one-line rule.
  bool One(const LineSpec& line, GroupingRecord& record, bool excludeDgvp = false) {
    return evaluator_.Evaluate(tables_.Rule("R" + std::to_string(++rules_), {line}), record, excludeDgvp);
  }

  fixture::TableBuilder tables_;
  RuleEvaluator evaluator_;
  int rules_ = 0;
};

TEST_F(RuleEvaluatorTest, MissingRuleIsFalseEmptyRuleIsTrue) {
  GroupingRecord record;
  EXPECT_FALSE(evaluator_.Evaluate(nullptr, record, false));
  EXPECT_TRUE(evaluator_.Evaluate(tables_.Rule("Empty"), record, false));
  EXPECT_TRUE(One({RuleType::True}, record));
}

TEST_F(RuleEvaluatorTest, LinesCombineWithAndAndStopAtTheFirstFalseLine) {
  // A relative line over an unreadable trigger position throws when it is
  // reached, so it shows whether evaluation went on past a false line.
  const LineSpec falseLine{RuleType::DataItemInList, "Diagnosis", "Cardiac"};
  const LineSpec trueLine{RuleType::True};
  const LineSpec throwing{RuleType::RelDataItemInList, "Procedure", "Cardiac"};
  GroupingRecord record = Record({{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "x"}},
                                 {{"Procedure", {"K401", "Z941"}}, {"Diagnosis", {"I219"}}});
  EXPECT_FALSE(evaluator_.Evaluate(tables_.Rule("FalseFirst", {falseLine, throwing}), record, false));
  EXPECT_FALSE(evaluator_.Evaluate(tables_.Rule("FalseLast", {trueLine, trueLine, falseLine}), record, false));
  EXPECT_THROW(evaluator_.Evaluate(tables_.Rule("TrueFirst", {trueLine, throwing}), record, false),
               ConversionError);
}

TEST_F(RuleEvaluatorTest, LinesWithoutUsableTypeOrListNeverHold) {
  GroupingRecord record = Record({{"SEX", "K401"}, {"GateTriggerField", "Procedure"}, {"GateTriggerPos", "0"}},
                                 {{"Procedure", {"K401", "H011"}}});
  const std::vector<RuleType> listTypes = {
      RuleType::DataItemInList,    RuleType::NestedDataItemInList, RuleType::SumListValues,
      RuleType::SumDistinctValues, RuleType::RelDataItemInList,    RuleType::AllDataItemInList,
      RuleType::NextDataItemInList};
  for (RuleType type : listTypes) {
    EXPECT_FALSE(One({type, "Procedure", ""}, record)) << "type " << static_cast<int>(type);
  }
  EXPECT_FALSE(One({RuleType::DGVPInList, "Procedure", "Cardiac"}, record));
  EXPECT_FALSE(One({RuleType::NestedDGVPInList, "Procedure", "Cardiac"}, record));
  RuleSet unknown{"Unknown", {fixture::MakeLine(static_cast<RuleType>(42), "Procedure", tables_.FindList("Cardiac"))}};
  EXPECT_FALSE(evaluator_.Evaluate(&unknown, record, false));
}

struct MembershipCase {
  const char* name;
  LineSpec line;
  GroupingRecord record;
  bool expected;
};

TEST_F(RuleEvaluatorTest, DataItemInListByKindAndWindow) {
  tables_.List("Blankable", {{"", 1}, {"K401", 1}});
  const std::vector<MembershipCase> cases = {
      {"window 2..99 skips the primary diagnosis",
       {RuleType::DataItemInList, "Diagnosis", "Cardiac", 2, 99}, ListRecord({{"Diagnosis", {"K401", "I219"}}}), false},
      {"window 2..99 sees the second diagnosis",
       {RuleType::DataItemInList, "Diagnosis", "Cardiac", 2, 99}, ListRecord({{"Diagnosis", {"I219", "K401"}}}), true},
      {"window 1..0 is empty",
       {RuleType::DataItemInList, "Diagnosis", "Cardiac", 1, 0}, ListRecord({{"Diagnosis", {"K401", "K401"}}}), false},
      {"window ends at To",
       {RuleType::DataItemInList, "Procedure", "Cardiac", 1, 2}, ListRecord({{"Procedure", {"T202", "T202", "K401"}}}), false},
      {"window reaching past the values",
       {RuleType::DataItemInList, "Procedure", "Cardiac", 3, 99}, ListRecord({{"Procedure", {"T202", "T202", "K401"}}}), true},
      {"absent list item",
       {RuleType::DataItemInList, "Procedure", "Cardiac"}, ListRecord({{"Diagnosis", {"K401"}}}), false},
      {"a blank value matches no list, even one holding the empty text",
       {RuleType::DataItemInList, "Procedure", "Blankable"}, ListRecord({{"Procedure", {"", "T202"}}}), false},
      {"single-valued item in the list",
       {RuleType::DataItemInList, "SEX", "Cardiac"}, Record({{"SEX", "H011"}}), true},
      {"single-valued item not in the list",
       {RuleType::DataItemInList, "SEX", "Cardiac"}, Record({{"SEX", "T202"}}), false},
      {"an empty single-valued item is in a list holding the empty text (a field is never deleted)",
       {RuleType::DataItemInList, "SEX", "Blankable"}, Record({{"SEX", ""}}), true},
      {"an empty single-valued item is in no list without the empty text",
       {RuleType::DataItemInList, "SEX", "Cardiac"}, Record({{"SEX", ""}}), false},
      {"a single-valued item in a list holding the empty text",
       {RuleType::DataItemInList, "SEX", "Blankable"}, Record({{"SEX", "K401"}}), true},
      {"single-valued item absent",
       {RuleType::DataItemInList, "SEX", "Cardiac"}, GroupingRecord{}, false},
      {"single-valued item read from Fields, not Lists",
       {RuleType::DataItemInList, "SEX", "Cardiac"}, ListRecord({{"SEX", {"K401"}}}), false},
      {"item unknown to the catalogue",
       {RuleType::DataItemInList, "Operations", "Cardiac"}, ListRecord({{"Operations", {"K401"}}}), false},
  };
  for (const MembershipCase& c : cases) {
    GroupingRecord record = c.record;
    EXPECT_EQ(One(c.line, record), c.expected) << c.name;
  }
}

// The dominant procedure D (K401) is discounted once when it is the first
// in-list code of the window and ExcludeDgvp is set.
TEST_F(RuleEvaluatorTest, DgvpTestDiscountsOneLeadingDominantProcedure) {
  struct Case {
    const char* item;
    TextList values;
    bool excludeDgvp;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Procedure", {"H011", "K401", "K401"}, true, true},
      {"Procedure", {"K401"}, true, false},
      {"Procedure", {"K401", "K401"}, true, true},
      {"Procedure", {"K401", "H011"}, true, true},
      {"Procedure", {"T202", "K401", "T202"}, true, false},  // out-of-list codes do not count as first
      {"Procedure", {"K401"}, false, true},
      {"ProcedureOld", {"K401"}, true, false},  // any item beginning "Procedure"
      {"Diagnosis", {"K401"}, true, true},       // other items ignore the DGVP
  };
  for (const Case& c : cases) {
    GroupingRecord record = Record({{"DGVP", "K401"}}, {{c.item, c.values}});
    EXPECT_EQ(One({RuleType::DataItemInList, c.item, "Cardiac"}, record, c.excludeDgvp), c.expected)
        << c.item << " " << ::testing::PrintToString(c.values) << " exclude " << c.excludeDgvp;
    EXPECT_EQ(One({RuleType::AllDataItemInList, c.item, "Cardiac"}, record, c.excludeDgvp), c.expected)
        << "all: " << c.item << " " << ::testing::PrintToString(c.values);
  }
}

// Levels: K401 opens a chain (1); the site codes Z941 (2) and Z942 (3) and
// the approach Y531 (4) extend it.
TEST_F(RuleEvaluatorTest, NestedChainsOfQualifiers) {
  tables_.List("Nested", {{"K401", 1}, {"H011", 1}, {"Z941", 2}, {"Z942", 3}, {"Y531", 4}});
  struct Case {
    const char* name;
    TextList values;
    int32_t from;
    int32_t to;
    int16_t threshold;
    bool excludeDgvp;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"full chain", {"K401", "Z941", "Z942"}, 1, 99, 3, false, true},
      {"a non-qualifier breaks the chain", {"K401", "T202", "Z941", "Z942"}, 1, 99, 3, false, false},
      {"a repeated level closes the chain", {"K401", "Z941", "Z941", "Z942"}, 1, 99, 3, false, false},
      {"a blank code does not break the chain", {"K401", "", "Z941", "Z942"}, 1, 99, 3, false, true},
      {"a chain reopens after a break", {"K401", "T202", "H011", "Z941", "Z942"}, 1, 99, 3, false, true},
      {"a level above the threshold is passed over", {"K401", "Y531", "Z941"}, 1, 99, 2, false, true},
      {"a level above the threshold does not count", {"K401", "Y531"}, 1, 99, 2, false, false},
      {"chain order within the run is free", {"K401", "Z942", "Z941"}, 1, 99, 3, false, true},
      {"the start of the chain before From", {"K401", "Z941", "Z942"}, 2, 99, 3, false, false},
      {"a value after To makes the line false", {"K401", "Z941", "Z942"}, 1, 2, 3, false, false},
      {"threshold 1 holds on an opening code", {"T202", "H011"}, 1, 99, 1, false, true},
      {"a qualifier cannot open a chain", {"Z941", "Z942"}, 1, 99, 1, false, false},
      {"the dominant procedure is passed over once", {"K401", "Z941", "Z942"}, 1, 99, 3, true, false},
      {"only once", {"K401", "Z941", "K401", "Z941", "Z942"}, 1, 99, 3, true, true},
  };
  for (const Case& c : cases) {
    GroupingRecord record = Record({{"DGVP", "K401"}}, {{"Procedure", c.values}});
    EXPECT_EQ(One({RuleType::NestedDataItemInList, "Procedure", "Nested", c.from, c.to, c.threshold}, record,
                  c.excludeDgvp),
              c.expected)
        << c.name;
  }
}

TEST_F(RuleEvaluatorTest, SumsOfListValues) {
  tables_.List("Weights", {{"X100", 2}, {"X200", 3}, {"X300", -1}});
  struct Case {
    const char* name;
    RuleType type;
    TextList values;
    int32_t to;
    int16_t threshold;
    bool expected;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back(i % 2 == 0 ? "X100" : "X200");
  const std::vector<Case> cases = {
      {"2+2+3 reaches 7", RuleType::SumListValues, {"X100", "X100", "X200"}, 99, 7, true},
      {"distinct 2+3 misses 7", RuleType::SumDistinctValues, {"X100", "X100", "X200"}, 99, 7, false},
      {"distinct 2+3 reaches 5", RuleType::SumDistinctValues, {"X100", "X100", "X200"}, 99, 5, true},
      {"no value counts as -1", RuleType::SumListValues, {"X100", "X300"}, 99, 2, false},
      {"codes outside the list add nothing", RuleType::SumListValues, {"X100", "T202", "", "X100"}, 99, 4, true},
      {"the window bounds the sum", RuleType::SumListValues, {"X100", "X100", "X200"}, 2, 5, false},
      {"an empty window sums to 0", RuleType::SumListValues, {}, 99, 0, true},
      {"long windows count each code once", RuleType::SumDistinctValues, many, 99, 6, false},
      {"long windows count every code", RuleType::SumDistinctValues, many, 99, 5, true},
      {"long windows sum in full", RuleType::SumListValues, many, 99, 100, true},
  };
  for (const Case& c : cases) {
    GroupingRecord record = ListRecord({{"Procedure", c.values}});
    EXPECT_EQ(One({c.type, "Procedure", "Weights", 1, c.to, c.threshold}, record), c.expected) << c.name;
  }
}

// The relative and next types look at the codes after the trigger named by
// "GateTriggerField" and "GateTriggerPos".
TEST_F(RuleEvaluatorTest, RelativeAndNextLinesFollowTheTrigger) {
  tables_.Codes("Approaches", {"Y531", "H011"});
  struct Case {
    const char* name;
    RuleType type;
    const char* field;
    const char* position;
    TextList values;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"qualifier run reaches an in-list qualifier", RuleType::RelDataItemInList, "Procedure", "0",
       {"K401", "Z941", "Y531"}, true},
      {"a non-qualifier ends the run", RuleType::RelDataItemInList, "Procedure", "0", {"K401", "T202", "Y531"}, false},
      {"an in-list code that is not a qualifier ends the run", RuleType::RelDataItemInList, "Procedure", "0",
       {"K401", "H011"}, false},
      {"blank codes are passed over", RuleType::RelDataItemInList, "Procedure", "0", {"K401", "", "Y531"}, true},
      {"the run reaches the end", RuleType::RelDataItemInList, "Procedure", "0", {"K401", "Z941"}, false},
      {"the trigger itself is not tested", RuleType::RelDataItemInList, "Procedure", "1",
       {"K401", "Y531", "Z941"}, false},
      {"trigger field must match", RuleType::RelDataItemInList, "Diagnosis", "0", {"K401", "Y531"}, false},
      {"position read by its leading digits", RuleType::RelDataItemInList, "Procedure", " +1xyz",
       {"K401", "T202", "Z941", "Y531"}, true},
      {"a position before the list walks from the start", RuleType::RelDataItemInList, "Procedure", "-3",
       {"Y531"}, true},
      {"a position beyond every list", RuleType::RelDataItemInList, "Procedure", "99999999999", {"K401", "Y531"},
       false},
      {"next value in the list", RuleType::NextDataItemInList, "Procedure", "1", {"K401", "T202", "Y531"}, true},
      {"next value not in the list", RuleType::NextDataItemInList, "Procedure", "0", {"K401", "T202", "Y531"}, false},
      {"no next value", RuleType::NextDataItemInList, "Procedure", "2", {"K401", "T202", "Y531"}, false},
      {"next of -1 is the first value", RuleType::NextDataItemInList, "Procedure", "-1", {"Y531"}, true},
      {"next of -2 does not exist", RuleType::NextDataItemInList, "Procedure", "-2", {"Y531"}, false},
      {"next needs a matching trigger field", RuleType::NextDataItemInList, "Diagnosis", "0", {"K401", "Y531"},
       false},
  };
  for (const Case& c : cases) {
    GroupingRecord record =
        Record({{"GateTriggerField", c.field}, {"GateTriggerPos", c.position}}, {{"Procedure", c.values}});
    EXPECT_EQ(One({c.type, "Procedure", "Approaches"}, record), c.expected) << c.name;
  }
}

TEST_F(RuleEvaluatorTest, RelativeAndNextLinesNeedAMultiValuedItem) {
  tables_.Codes("Sexes", {"1", "2"});
  for (RuleType type : {RuleType::RelDataItemInList, RuleType::NextDataItemInList}) {
    GroupingRecord record = Record({{"SEX", "1"}, {"GateTriggerField", "SEX"}, {"GateTriggerPos", "-1"}},
                                   {{"SEX", {"1", "2"}}});
    EXPECT_FALSE(One({type, "SEX", "Sexes"}, record));
  }
}

TEST_F(RuleEvaluatorTest, UnreadableTriggerPositionThrowsOnlyWhenNeeded) {
  for (RuleType type : {RuleType::RelDataItemInList, RuleType::NextDataItemInList}) {
    GroupingRecord bad = Record({{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "first"}},
                                {{"Procedure", {"K401", "Y531"}}});
    EXPECT_THROW(One({type, "Procedure", "Cardiac"}, bad), ConversionError);

    // An absent position reads as the empty text, which holds no number.
    GroupingRecord absent = Record({{"GateTriggerField", "Procedure"}}, {{"Procedure", {"K401", "Y531"}}});
    EXPECT_THROW(One({type, "Procedure", "Cardiac"}, absent), ConversionError);

    GroupingRecord otherField = Record({{"GateTriggerField", "Diagnosis"}, {"GateTriggerPos", "first"}},
                                       {{"Procedure", {"K401", "Y531"}}});
    EXPECT_FALSE(One({type, "Procedure", "Cardiac"}, otherField));
  }
}

TEST_F(RuleEvaluatorTest, EngineFieldsAreReadWithFindOrInsert) {
  GroupingRecord record = ListRecord({{"Procedure", {"K401", "Y531"}}});
  EXPECT_FALSE(One({RuleType::RelDataItemInList, "Procedure", "Cardiac"}, record));
  EXPECT_TRUE(record.Fields.Contains("GateTriggerField"));
  EXPECT_FALSE(record.Fields.Contains("GateTriggerPos"));  // not needed once the field differs

  EXPECT_TRUE(One({RuleType::DataItemInList, "Procedure", "Cardiac"}, record, true));
  ASSERT_TRUE(record.Fields.Contains("DGVP"));
  EXPECT_EQ(*record.Fields.Find("DGVP"), "");

  GroupingRecord untouched = ListRecord({{"Procedure", {"K401"}}});
  EXPECT_TRUE(One({RuleType::DataItemInList, "Procedure", "Cardiac"}, untouched, false));
  EXPECT_TRUE(untouched.Fields.empty());
}

TEST_F(RuleEvaluatorTest, AllDataItemInListAlsoSearchesTheOldCodes) {
  const LineSpec all{RuleType::AllDataItemInList, "Procedure", "Cardiac"};
  struct Case {
    const char* name;
    GroupingRecord record;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"code moved to ProcedureOld", ListRecord({{"Procedure", {"T202"}}, {"ProcedureOld", {"K401+Z941", "K401"}}}),
       true},
      {"only ProcedureOld present", ListRecord({{"ProcedureOld", {"K401"}}}), true},
      {"in neither", ListRecord({{"Procedure", {"T202"}}, {"ProcedureOld", {"T202"}}}), false},
      {"no ProcedureOld", ListRecord({{"Procedure", {"T202"}}}), false},
      {"the window applies to the old codes too", ListRecord({{"ProcedureOld", {"T202", "T202", "K401"}}}), true},
  };
  for (const Case& c : cases) {
    GroupingRecord record = c.record;
    EXPECT_EQ(One(all, record), c.expected) << c.name;
  }
  GroupingRecord windowed = ListRecord({{"ProcedureOld", {"T202", "K401"}}});
  EXPECT_FALSE(One({RuleType::AllDataItemInList, "Procedure", "Cardiac", 1, 1}, windowed));

  // A single-valued item: exactly DataItemInList, no "Old" twin.
  GroupingRecord single = Record({{"SEXOld", "K401"}, {"SEX", "T202"}});
  EXPECT_FALSE(One({RuleType::AllDataItemInList, "SEX", "Cardiac"}, single));
}

TEST(RuleEvaluatorBindTest, QualifierListsRebindFromEmpty) {
  fixture::TableBuilder tables;
  RuleEvaluator evaluator;
  EXPECT_FALSE(evaluator.BindQualifierLists(tables.Data()));
  EXPECT_TRUE(evaluator.QualifierLists().empty());

  tables.Codes("Approach", {"Y531"});
  EXPECT_FALSE(evaluator.BindQualifierLists(tables.Data()));
  ASSERT_EQ(evaluator.QualifierLists().size(), 1u);
  EXPECT_EQ(evaluator.QualifierLists()[0], tables.FindList("Approach"));
  EXPECT_TRUE(evaluator.IsQualifier("Y531"));

  tables.Codes("Site", {"Z941"});
  EXPECT_TRUE(evaluator.BindQualifierLists(tables.Data()));
  EXPECT_TRUE(evaluator.BindQualifierLists(tables.Data()));
  ASSERT_EQ(evaluator.QualifierLists().size(), 2u);
  EXPECT_EQ(evaluator.QualifierLists()[1], tables.FindList("Site"));
  EXPECT_TRUE(evaluator.IsQualifier("Z941"));
  EXPECT_FALSE(evaluator.IsQualifier("K401"));
  EXPECT_FALSE(evaluator.IsQualifier(""));
}

TEST(ReadPositionTest, LeadingDigitsOrConversionError) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  for (const Case& c : std::vector<Case>{{"0", 0}, {" 12", 12}, {"-3", -3}, {"+7x", 7}, {"\t4 5", 4}}) {
    EXPECT_EQ(ReadPosition(c.text), c.expected) << c.text;
  }
  for (const char* text : {"", "  ", "x1", "-", "+ 1"}) {
    EXPECT_THROW(ReadPosition(text), ConversionError) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vn
