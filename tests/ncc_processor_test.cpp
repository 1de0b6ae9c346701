// Neonatal critical care: the weight band, the activity codes that a day's
// data imply, and each day's HRG from its dominant activity code, over
// small tables built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/record.h"
#include "modes/ncc/nccprocessor.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct BandCase {
  const char* Weight;
  const char* Band;  // empty: no band
};

TEST(NccWeightBandTest, BandsAndMalformedWeights) {
  const BandCase cases[] = {
      {"2", "0001_2000"},      {"2.000", "0001_2000"},  {"0.001", "0001_2000"}, {"2.", "0001_2000"},
      {".5", "0001_2000"},     {"001.250", "0001_2000"}, {"2.001", "2001_9999"}, {"9.999", "2001_9999"},
      {"3", "2001_9999"},      {"10", ""},              {"10.000", ""},         {"0", ""},
      {"0.000", ""},           {"999.999", ""},         {"1000", ""},           {"1.2345", ""},
      {"", ""},                {".", ""},               {"1.2.3", ""},          {"-1", ""},
      {"+1", ""},              {" 1", ""},              {"1,5", ""},            {"1.5kg", ""},
  };
  for (const BandCase& c : cases) EXPECT_EQ(WeightBand(c.Weight), c.Band) << '"' << c.Weight << '"';
}

// The tables of these tests. Ranks: "01" 50, "02" 40, "03" 30, "09" 20,
// "05" and "06" 10, "99" 0 (counts), "07" -1 (does not). Every counted code
// has one trigger: "01" XA01Z, "02" XA02Z, "03" XA03Z, "09" XA04Z, "99"
// XA05Z; "05" is an error UZ11, "06" an error UZ21, "08" (rank 5) an
// ungroupable UZ09 without a message.
class NccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Qualifiers({}, {});
    tables_.ValidationList("DISMETH", {"1", "4"});
    tables_.ValidationList("Age_days", {"0", "1", "2", "3", "7", "8", "30"});
    tables_.ValidationList("CCAC", {"01", "02", "03", "05", "06", "07", "08", "09"});
    tables_.ValidationList("NCC_CCUF", {"01", "13"});
    tables_.ValidationList("PerWtBand", {"0001_2000", "2001_9999"});
    tables_.ValidationList("GestLen", {"30", "33", "34", "35", "36", "40"});
    tables_.List("NCCHier", {{"01", 50}, {"02", 40}, {"03", 30}, {"09", 20}, {"05", 10}, {"06", 10},
                             {"08", 5}, {"99", 0}, {"07", -1}});
    tables_.Rule("Always", {{RuleType::True}});
    const std::pair<const char*, const char*> hrgs[] = {
        {"01", "XA01Z"}, {"02", "XA02Z"}, {"03", "XA03Z"}, {"09", "XA04Z"}, {"99", "XA05Z"}};
    for (const auto& [code, hrg] : hrgs) tables_.Trigger("NCC1", "CCAC", code, "Always", hrg, "Always");
    tables_.Trigger("NCC1", "CCAC", "05", "Always", "UZ01Z", "Always", "UZ11");
    tables_.Trigger("NCC1", "CCAC", "06", "Always", "UZ01Z", "Always", "UZ21");
    tables_.Trigger("NCC1", "CCAC", "08", "Always", "UZ01Z", "Always", "UZ09");
    ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  }

  // A valid day of a term baby of 3.2 kg, a week old, in unit "01", with
  // the given fields replaced or added and the given activity codes.
  static GroupingRecord Day(const Fields& changes, const TextList* codes) {
    GroupingRecord day = fixture::Record({{"CCDate", "20210401"},
                                          {"DISDATE", "20210410"},
                                          {"DISMETH", "1"},
                                          {"Age_days", "7"},
                                          {"GestLen", "40"},
                                          {"PerWt", "3.2"},
                                          {"NCC_CCUF", "01"}});
    for (const auto& [name, value] : changes) day.Fields.Set(name, value);
    if (codes != nullptr) day.Lists.Get("CCAC") = *codes;
    return day;
  }

  GroupingRecord GroupOne(const Fields& changes, const TextList& codes) {
    return GroupOne(Day(changes, &codes));
  }

  GroupingRecord GroupOne(GroupingRecord day) {
    SpellData spell;
    spell.Episodes.push_back(std::move(day));
    EXPECT_TRUE(mode_.Group(spell));
    EXPECT_TRUE(spell.Spell.Success);
    return spell.Episodes.front();
  }

  static std::string FieldOr(const GroupingRecord& record, std::string_view name) {
    return std::string(record.Fields.ValueOr(name, "<absent>"));
  }

  fixture::TableBuilder tables_;
  NCCProcessor mode_;
};

TEST_F(NccTest, WeightBandIsDerivedUnlessGivenAndReportedAsTheWeight) {
  struct Case {
    const char* Name;
    Fields Changes;
    bool DropWeight;
    const char* Band;
    const char* ErrorValue;  // nullptr: no error
    int32_t Message;
  } cases[] = {
      {"low", {{"PerWt", "2"}}, false, "0001_2000", nullptr, 0},
      {"high", {{"PerWt", "9.999"}}, false, "2001_9999", nullptr, 0},
      {"too heavy", {{"PerWt", "10"}}, false, "10", "10", kMsgIsInvalid},
      {"malformed", {{"PerWt", "1.2345"}}, false, "1.2345", "1.2345", kMsgIsInvalid},
      {"empty", {{"PerWt", ""}}, false, "", "", kMsgIsBlank},
      {"no weight", {}, true, "", "", kMsgIsBlank},
      {"band given", {{"PerWt", "1.0"}, {"PerWtBand", "2001_9999"}}, false, "2001_9999", nullptr, 0},
      {"invalid band given", {{"PerWt", "1.0"}, {"PerWtBand", "3"}}, false, "3", "3", kMsgIsInvalid},
  };
  for (const Case& c : cases) {
    GroupingRecord day = Day(c.Changes, nullptr);
    if (c.DropWeight) {
      GroupingRecord copy;
      day.Fields.ForEach([&](const std::string& name, const std::string& value) {
        if (name != "PerWt") copy.Fields.Set(name, value);
      });
      day = copy;
    }
    GroupingRecord out = GroupOne(std::move(day));
    EXPECT_EQ(FieldOr(out, "PerWtBand"), c.Band) << c.Name;
    if (c.ErrorValue == nullptr) {
      EXPECT_TRUE(out.Errors.empty()) << c.Name;
      EXPECT_TRUE(out.Success) << c.Name;
    } else {
      ASSERT_EQ(out.Errors.size(), 1u) << c.Name;
      EXPECT_EQ(out.Errors[0].Field, "PerWt") << c.Name;
      EXPECT_EQ(out.Errors[0].Value, c.ErrorValue) << c.Name;
      EXPECT_EQ(out.Errors[0].MessageId, c.Message) << c.Name;
      EXPECT_EQ(FieldOr(out, "HRG"), "UZ01Z") << c.Name;
      EXPECT_EQ(FieldOr(out, "GroupingMethodFlag"), "U") << c.Name;
      EXPECT_FALSE(out.Success) << c.Name;
    }
  }
}

struct ImpliedCase {
  const char* Name;
  Fields Changes;
  TextList Codes;
  TextList Expected;
};

TEST_F(NccTest, ImpliedActivityCodes) {
  const ImpliedCase cases[] = {
      {"nothing implied", {}, {"02"}, {"02"}},
      {"no activity", {}, {}, {"99"}},
      {"a blank code is an activity list", {}, {""}, {""}},
      {"two days old at 35 weeks", {{"Age_days", "2"}, {"GestLen", "35"}}, {"02"}, {"02", "09"}},
      {"three days old at 35 weeks", {{"Age_days", "3"}, {"GestLen", "35"}}, {"02"}, {"02"}},
      {"seven days old at 34 weeks", {{"Age_days", "7"}, {"GestLen", "34"}}, {"02"}, {"02", "09"}},
      {"eight days old at 34 weeks", {{"Age_days", "8"}, {"GestLen", "34"}}, {"02"}, {"02"}},
      {"33 weeks at any age", {{"Age_days", "30"}, {"GestLen", "33"}}, {"02"}, {"02", "09"}},
      {"two days old at 36 weeks", {{"Age_days", "2"}, {"GestLen", "36"}}, {"02"}, {"02"}},
      {"two days old at 36 weeks, low weight",
       {{"Age_days", "2"}, {"GestLen", "36"}, {"PerWt", "1.5"}}, {"02"}, {"02", "09"}},
      {"three days old, low weight", {{"Age_days", "3"}, {"GestLen", "36"}, {"PerWt", "1.5"}}, {"02"}, {"02"}},
      {"death on the day", {{"DISDATE", "20210401"}, {"DISMETH", "4"}}, {"02"}, {"02", "01"}},
      {"discharged alive on the day", {{"DISDATE", "20210401"}}, {"02"}, {"02"}},
      {"death on another day", {{"DISMETH", "4"}}, {"02"}, {"02"}},
      {"03 in unit 13", {{"NCC_CCUF", "13"}}, {"03", "02", "03"}, {"03", "02", "03", "01"}},
      {"03 in another unit", {}, {"03"}, {"03"}},
      {"all three, in order",
       {{"Age_days", "1"}, {"GestLen", "30"}, {"DISDATE", "20210401"}, {"DISMETH", "4"}}, {}, {"99", "09", "01"}},
  };
  for (const ImpliedCase& c : cases) {
    GroupingRecord out = GroupOne(c.Changes, c.Codes);
    EXPECT_EQ(*out.Lists.Find("CCAC"), c.Expected) << c.Name;
    EXPECT_TRUE(out.Errors.empty()) << c.Name;
  }
}

struct HrgCase {
  const char* Name;
  TextList Codes;
  const char* Hrg;
  const char* Dominant;
  const char* Position;
};

TEST_F(NccTest, HrgFromTheDominantCode) {
  const HrgCase cases[] = {
      {"highest rank", {"03", "01", "02"}, "XA01Z", "01", "1"},
      {"rank 0 counts", {}, "XA05Z", "99", "0"},
      {"tie keeps the earlier", {"06", "05"}, "UZ01Z", "06", "0"},
      {"no counted code", {"07"}, "<absent>", "<absent>", "<absent>"},
  };
  for (const HrgCase& c : cases) {
    GroupingRecord out = GroupOne({}, c.Codes);
    EXPECT_EQ(FieldOr(out, "HRG"), c.Hrg) << c.Name;
    EXPECT_EQ(FieldOr(out, "DomCC"), c.Dominant) << c.Name;
    EXPECT_EQ(FieldOr(out, "GateTriggerPos"), c.Position) << c.Name;
  }
}

// A blank entry is no activity code: it never ranks, even when the
// hierarchy holds the empty item.
TEST_F(NccTest, BlankEntriesNeverRank) {
  tables_.List("NCCHier", {{"", 90}});
  GroupingRecord beside = GroupOne({}, {"", "02"});
  EXPECT_EQ(FieldOr(beside, "DomCC"), "02");
  EXPECT_EQ(FieldOr(beside, "GateTriggerPos"), "1");
  EXPECT_EQ(FieldOr(beside, "HRG"), "XA02Z");
  // A list holding only a blank is not empty: no "99", so nothing ranks.
  GroupingRecord alone = GroupOne({}, {""});
  EXPECT_EQ(*alone.Lists.Find("CCAC"), TextList{""});
  EXPECT_EQ(FieldOr(alone, "DomCC"), "<absent>");
  EXPECT_EQ(FieldOr(alone, "HRG"), "<absent>");
  EXPECT_TRUE(alone.Success);
}

TEST_F(NccTest, ErrorCodesOfTheMatchedEntry) {
  struct Case {
    const char* Code;
    int32_t Message;  // 0: no error
  } cases[] = {{"05", kMsgUZ11}, {"06", kMsgUZ21}, {"08", 0}};
  for (const Case& c : cases) {
    GroupingRecord out = GroupOne({}, {"07", c.Code});
    EXPECT_EQ(FieldOr(out, "HRG"), "UZ01Z") << c.Code;
    if (c.Message == 0) {
      EXPECT_TRUE(out.Errors.empty()) << c.Code;
      EXPECT_EQ(FieldOr(out, "HRG_ERROR"), "UZ09") << c.Code;
      EXPECT_FALSE(out.Success) << c.Code << ": the error HRG fails the day, even without an error";
      continue;
    }
    ASSERT_EQ(out.Errors.size(), 1u) << c.Code;
    EXPECT_EQ(out.Errors[0].Field, "CCAC");
    EXPECT_EQ(out.Errors[0].Value, c.Code);
    EXPECT_EQ(out.Errors[0].Index, "1");
    EXPECT_EQ(out.Errors[0].MessageId, c.Message);
    EXPECT_EQ(out.Errors[0].SectionId, kSectionEpisode);
    EXPECT_EQ(FieldOr(out, "HRG_ERROR"), "<absent>") << c.Code;
    EXPECT_EQ(FieldOr(out, "GroupingMethodFlag"), "U") << c.Code;
    EXPECT_FALSE(out.Success) << c.Code;
  }
}

TEST_F(NccTest, DaysThatFailAreNeitherSupplementedNorGroupedButTheSpellSucceeds) {
  SpellData spell;
  const TextList none;
  spell.Episodes.push_back(Day({{"CCDate", "20210229"}}, &none));
  spell.Episodes.push_back(Day({{"DISDATE", ""}}, &none));
  spell.Episodes.push_back(Day({{"Age_days", "61"}, {"GestLen", "20"}}, &none));
  EXPECT_TRUE(mode_.Group(spell));
  EXPECT_TRUE(spell.Spell.Success);
  for (const GroupingRecord& day : spell.Episodes) {
    EXPECT_FALSE(day.Success);
    EXPECT_TRUE(day.Lists.Find("CCAC")->empty());
    EXPECT_EQ(FieldOr(day, "HRG"), "UZ01Z");
    EXPECT_EQ(FieldOr(day, "GroupingMethodFlag"), "U");
  }
  ASSERT_EQ(spell.Episodes[0].Errors.size(), 1u);
  EXPECT_EQ(spell.Episodes[0].Errors[0].Field, "CCDate");
  EXPECT_EQ(spell.Episodes[0].Errors[0].Value, "20210229");
  EXPECT_EQ(spell.Episodes[0].Errors[0].MessageId, kMsgIsInvalid);
  ASSERT_EQ(spell.Episodes[1].Errors.size(), 1u);
  EXPECT_EQ(spell.Episodes[1].Errors[0].Field, "DISDATE");
  EXPECT_EQ(spell.Episodes[1].Errors[0].MessageId, kMsgIsBlank);
  // Invalid age and gestation are reported as sent and then read as 0.
  ASSERT_EQ(spell.Episodes[2].Errors.size(), 2u);
  EXPECT_EQ(spell.Episodes[2].Errors[0].Value, "61");
  EXPECT_EQ(spell.Episodes[2].Errors[1].Value, "20");
  EXPECT_EQ(FieldOr(spell.Episodes[2], "Age_days"), "0");
  EXPECT_EQ(FieldOr(spell.Episodes[2], "GestLen"), "0");

  // An error of the spell record itself fails the spell.
  SpellData failed;
  failed.Spell.Errors.push_back(GroupingError::FreeText("PLUGIN", "earlier"));
  EXPECT_TRUE(mode_.Group(failed));
  EXPECT_FALSE(failed.Spell.Success);
}

TEST_F(NccTest, WithoutTheTriggersDaysAreSupplementedButNotGrouped) {
  tables_.Data().Lists.erase("NCCHier");
  EXPECT_FALSE(mode_.Prepare(tables_.Data()));
  EXPECT_TRUE(mode_.InputEpisodeFields().empty());
  GroupingRecord out = GroupOne({}, {});
  EXPECT_EQ(*out.Lists.Find("CCAC"), TextList{"99"});
  EXPECT_EQ(FieldOr(out, "HRG"), "<absent>");
  EXPECT_FALSE(out.Success) << "a day left without an HRG by a failed preparation has failed";

  tables_.List("NCCHier", {{"99", 0}});
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  EXPECT_EQ(mode_.InputEpisodeFields(), (FieldNameList{"PROCODET", "CCDate", "DISDATE", "NCC_CCUF", "Age_days",
                                                       "DISMETH", "GestLen", "PerWt", "CCAC"}));
  EXPECT_EQ(mode_.OutputEpisodeFields(), FieldNameList{"HRG"});
}

}  // namespace
}  // namespace vn
