// Adult critical care: the period's HRG from its unit function and day
// counts, the length of the period and the plausibility flag, over small
// tables built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/record.h"
#include "modes/acc/accprocessor.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The tables of these tests: unit "01" earns XC01Z with advanced
// respiratory support days (the fourth day count), else XC03Z; unit "04"
// earns XC04Z only with advanced respiratory support; unit "05" is not
// adult critical care (UZ13); unit "03" is valid but has no triggers.
class AccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Qualifiers({}, {});
    tables_.ValidationList("ACC_CCUF", {"01", "03", "04", "05"});
    tables_.ValidationList("ACCDays", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    tables_.Codes("Positive", {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    tables_.Rule("Always", {{RuleType::True}});
    tables_.Rule("AdvancedResp", {{RuleType::DataItemInList, "ACCDays", "Positive", 4, 4}});
    tables_.Trigger("ACC1", "ACC_CCUF", "01", "AdvancedResp", "XC01Z", "Always");
    tables_.Trigger("ACC1", "ACC_CCUF", "01", "Always", "XC03Z", "Always");
    tables_.Trigger("ACC1", "ACC_CCUF", "04", "AdvancedResp", "XC04Z", "Always");
    tables_.Trigger("ACC1", "ACC_CCUF", "05", "Always", "UZ01Z", "Always", "UZ13");
    ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  }

  // Groups one period and returns it.
  GroupingRecord GroupOne(const Fields& fields, bool* spellSuccess = nullptr) {
    SpellData spell;
    GroupingRecord& period = spell.Episodes.emplace_back();
    for (const auto& [name, value] : fields) period.Fields.Set(name, value);
    EXPECT_TRUE(mode_.Group(spell));
    if (spellSuccess != nullptr) *spellSuccess = spell.Spell.Success;
    return spell.Episodes.front();
  }

  static std::string FieldOr(const GroupingRecord& record, std::string_view name, std::string_view absent = "<absent>") {
    return std::string(record.Fields.ValueOr(name, absent));
  }

  fixture::TableBuilder tables_;
  ACCProcessor mode_;
};

TEST_F(AccTest, PrepareRebuildsTheFieldListsFromEmpty) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  const FieldNameList input = {"ACC_CCUF", "BCSD", "ACSD", "BRSD",  "ARSD",          "RSD",
                               "NSD",      "DSD",  "LSD",  "CCL2D", "CCL3D", "CC_Start_Date",
                               "CC_Discharge_Date"};
  EXPECT_EQ(mode_.InputEpisodeFields(), input);
  EXPECT_EQ(mode_.OutputEpisodeFields(), (FieldNameList{"HRG", "Calc_CC_Days", "Flag"}));
  EXPECT_TRUE(mode_.InputSpellFields().empty());
  EXPECT_TRUE(mode_.OutputSpellFields().empty());
}

TEST_F(AccTest, WithoutTheTriggersPrepareFailsButPeriodsAreStillValidatedAndMeasured) {
  tables_.Data().Triggers.erase("ACC1");
  EXPECT_FALSE(mode_.Prepare(tables_.Data()));
  EXPECT_TRUE(mode_.OutputEpisodeFields().empty());

  // Valid, but left without an HRG by the failed preparation: not a success.
  GroupingRecord ok = GroupOne({{"ACC_CCUF", "01"}, {"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210102"}});
  EXPECT_FALSE(ok.Success);
  EXPECT_TRUE(ok.Errors.empty());
  EXPECT_EQ(FieldOr(ok, "HRG"), "<absent>");
  EXPECT_EQ(FieldOr(ok, "Calc_CC_Days"), "2");

  GroupingRecord blank = GroupOne({});
  EXPECT_FALSE(blank.Success);
  ASSERT_EQ(blank.Errors.size(), 1u);
  EXPECT_EQ(blank.Errors[0].Field, "ACC_CCUF");
  EXPECT_EQ(blank.Errors[0].MessageId, kMsgIsBlank);
  EXPECT_EQ(FieldOr(blank, "HRG"), "UZ01Z");
}

struct LengthCase {
  const char* Name;
  Fields Input;      // besides the unit function "01"
  const char* Days;  // "Calc_CC_Days"
  bool Flagged;      // "Flag" "F"
};

TEST_F(AccTest, LengthOfThePeriodAndThePlausibilityFlag) {
  const LengthCase cases[] = {
      {"same day", {{"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210101"}}, "1", false},
      {"through February", {{"CC_Start_Date", "20210131"}, {"CC_Discharge_Date", "20210301"}}, "30", false},
      {"through a leap day", {{"CC_Start_Date", "20200228"}, {"CC_Discharge_Date", "20200301"}}, "3", false},
      {"over the new year", {{"CC_Start_Date", "20211231"}, {"CC_Discharge_Date", "20220101"}}, "2", false},
      {"29 February 2000", {{"CC_Start_Date", "20000229"}, {"CC_Discharge_Date", "20000301"}}, "2", false},
      {"discharge before start", {{"CC_Start_Date", "20210102"}, {"CC_Discharge_Date", "20210101"}}, "-1", true},
      {"29 February 2021", {{"CC_Start_Date", "20210229"}, {"CC_Discharge_Date", "20210301"}}, "-1", true},
      {"29 February 1900", {{"CC_Start_Date", "19000228"}, {"CC_Discharge_Date", "19000229"}}, "-1", true},
      {"1582", {{"CC_Start_Date", "15821231"}, {"CC_Discharge_Date", "15830101"}}, "-1", true},
      // Dates written with separators do not read as dates: no difference,
      // so the period counts one day and raises no flag.
      {"ten characters", {{"CC_Start_Date", "2021-01-01"}, {"CC_Discharge_Date", "2021-01-05"}}, "1", false},
      {"no start", {{"CC_Discharge_Date", "20210101"}}, "-1", true},
      {"empty discharge", {{"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", ""}}, "-1", true},
      // Four days: days at level 2 or 3 may not outnumber them ...
      {"levels fill the period",
       {{"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210104"}, {"CCL2D", "2"}, {"CCL3D", "2"}},
       "4", false},
      {"levels exceed the period",
       {{"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210104"}, {"CCL2D", "3"}, {"CCL3D", "2"}},
       "4", true},
      // ... and support days may not outnumber the level days, however long the period.
      {"support within the levels",
       {{"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210131"}, {"ARSD", "1"}, {"BRSD", "1"},
        {"CCL2D", "1"}, {"CCL3D", "1"}},
       "31", false},
      {"support beyond the levels",
       {{"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210131"}, {"ARSD", "2"}, {"BRSD", "1"},
        {"CCL2D", "1"}, {"CCL3D", "1"}},
       "31", true},
  };
  for (const LengthCase& c : cases) {
    Fields input = c.Input;
    input.emplace_back("ACC_CCUF", "01");
    GroupingRecord period = GroupOne(input);
    EXPECT_EQ(FieldOr(period, "Calc_CC_Days"), c.Days) << c.Name;
    EXPECT_EQ(FieldOr(period, "Flag"), c.Flagged ? "F" : "<absent>") << c.Name;
    // The flag is no error.
    EXPECT_TRUE(period.Success) << c.Name;
    EXPECT_TRUE(period.Errors.empty()) << c.Name;
  }
}

TEST_F(AccTest, DayCountsGoToTheRulesInTheirFixedOrder) {
  GroupingRecord none = GroupOne({{"ACC_CCUF", "01"}});
  EXPECT_EQ(*none.Lists.Find("ACCDays"), TextList(10, ""));

  GroupingRecord all = GroupOne({{"ACC_CCUF", "01"}, {"CCL3D", "9"}, {"CCL2D", "8"}, {"LSD", "7"}, {"DSD", "6"},
                                 {"NSD", "5"}, {"RSD", "4"}, {"ARSD", "3"}, {"BRSD", "2"}, {"ACSD", "1"},
                                 {"BCSD", "0"}});
  EXPECT_EQ(*all.Lists.Find("ACCDays"), (TextList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

struct HrgCase {
  const char* Name;
  Fields Input;
  const char* Hrg;
  bool Success;
};

TEST_F(AccTest, HrgFromTheUnitFunctionAndTheDayCounts) {
  const HrgCase cases[] = {
      {"support days", {{"ACC_CCUF", "01"}, {"ARSD", "2"}}, "XC01Z", true},
      {"no support days", {{"ACC_CCUF", "01"}, {"ARSD", "0"}}, "XC03Z", true},
      {"support on another day count", {{"ACC_CCUF", "01"}, {"BRSD", "2"}}, "XC03Z", true},
      {"no rule holds", {{"ACC_CCUF", "04"}, {"ARSD", "0"}}, "<absent>", true},
      {"unit without triggers", {{"ACC_CCUF", "03"}}, "<absent>", true},
      {"unit not in the list", {{"ACC_CCUF", "07"}}, "UZ01Z", false},
      {"invalid support days", {{"ACC_CCUF", "01"}, {"ARSD", "x"}}, "UZ01Z", false},
  };
  for (const HrgCase& c : cases) {
    bool spellSuccess = false;
    GroupingRecord period = GroupOne(c.Input, &spellSuccess);
    EXPECT_EQ(FieldOr(period, "HRG"), c.Hrg) << c.Name;
    EXPECT_EQ(period.Success, c.Success) << c.Name;
    EXPECT_EQ(spellSuccess, c.Success) << c.Name;
  }
}

TEST_F(AccTest, UnitFunctionThatIsNoAdultCriticalCareIsAnError) {
  GroupingRecord period = GroupOne({{"ACC_CCUF", "05"}, {"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210101"}});
  ASSERT_EQ(period.Errors.size(), 1u);
  const GroupingError& error = period.Errors[0];
  EXPECT_EQ(error.Field, "ACC_CCUF");
  EXPECT_EQ(error.Value, "05");
  EXPECT_EQ(error.Index, "");
  EXPECT_EQ(error.MessageId, kMsgUZ13);
  EXPECT_EQ(error.SectionId, kSectionEpisode);
  EXPECT_EQ(FieldOr(period, "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOr(period, "Calc_CC_Days"), "1");
  EXPECT_FALSE(period.Success);
}

TEST_F(AccTest, InvalidSupportAndLevelDaysAreReplacedBeforeTheRulesAndSumsSeeThem) {
  // "x" support days read as "0" afterwards; "BCSD" has no replacement.
  GroupingRecord period = GroupOne({{"ACC_CCUF", "01"}, {"ARSD", "x"}, {"CCL3D", "-1"}, {"BCSD", "y"},
                                    {"CC_Start_Date", "20210101"}, {"CC_Discharge_Date", "20210101"}});
  ASSERT_EQ(period.Errors.size(), 3u);
  EXPECT_EQ(period.Errors[0].Field, "BCSD");
  EXPECT_EQ(period.Errors[1].Field, "ARSD");
  EXPECT_EQ(period.Errors[1].Value, "x");
  EXPECT_EQ(period.Errors[2].Field, "CCL3D");
  EXPECT_EQ(*period.Lists.Find("ACCDays"), (TextList{"y", "", "", "0", "", "", "", "", "", "0"}));
  EXPECT_EQ(FieldOr(period, "Flag"), "<absent>");
  EXPECT_EQ(FieldOr(period, "HRG"), "UZ01Z");
}

TEST_F(AccTest, SpellSucceedsOnlyWhenEveryPeriodDoes) {
  SpellData none;
  EXPECT_TRUE(mode_.Group(none));
  EXPECT_TRUE(none.Spell.Success);

  SpellData two;
  two.Episodes.resize(2);
  two.Episodes[0].Fields.Set("ACC_CCUF", "01");
  two.Episodes[1].Fields.Set("ACC_CCUF", "05");
  EXPECT_TRUE(mode_.Group(two));
  EXPECT_TRUE(two.Episodes[0].Success);
  EXPECT_FALSE(two.Episodes[1].Success);
  EXPECT_FALSE(two.Spell.Success);
}

}  // namespace
}  // namespace vn
