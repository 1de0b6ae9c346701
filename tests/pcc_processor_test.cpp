// Paediatric critical care: each day's HRG from its dominant activity code
// through the two trigger tables, and the state carried across the days of
// one request (the "13" days and the long "52" and "53" runs), over small
// tables built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/record.h"
#include "modes/pcc/pccprocessor.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

// The tables of these tests. Ranks: "04" 60, "52" 50, "53" 48, "13" and
// "06" 30, "57" 20, "58" 18, "99" 1, "07" 0 (does not count). First stage:
// "04" XB01Z, "13" XB03Z, "06" XB04Z, "52" and "53" XB06Z, "57" XB07Z, "58"
// XB08Z, "99" XB09Z. Second stage, by the first four characters: "XB03"
// becomes XB02Z in unit "02" and stays XB03Z elsewhere; "XB06" becomes
// XB06Z; there is no row for the others, which keep the first stage's HRG.
class PccTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Qualifiers({}, {});
    tables_.ValidationList("PCC_CCUF", {"02", "04"});
    tables_.ValidationList("CCAC", {"04", "06", "07", "13", "52", "53", "57"});
    tables_.ValidationList("DISMETH", {"1", "4", "9"});
    tables_.ValidationList("ICD", {"A01"});
    tables_.ValidationList("OPCS", {"X01"});
    tables_.List("PCCHier", {{"04", 60}, {"52", 50}, {"53", 48}, {"13", 30}, {"06", 30}, {"57", 20},
                             {"58", 18}, {"99", 1}, {"07", 0}});
    tables_.Codes("Unit02", {"02"});
    tables_.Rule("Always", {{RuleType::True}});
    tables_.Rule("InUnit02", {{RuleType::DataItemInList, "PCC_CCUF", "Unit02"}});
    const std::pair<const char*, const char*> firstStage[] = {{"04", "XB01Z"}, {"13", "XB03Z"}, {"06", "XB04Z"},
                                                              {"52", "XB06Z"}, {"53", "XB06Z"}, {"57", "XB07Z"},
                                                              {"58", "XB08Z"}, {"99", "XB09Z"}};
    for (const auto& [code, hrg] : firstStage) tables_.Trigger("PCC1", "CCAC", code, "Always", hrg, "Always");
    tables_.Trigger("PCC2", "HRG6", "XB03", "InUnit02", "XB02Z", "Always");
    tables_.Trigger("PCC2", "HRG6", "XB03", "Always", "XB03Z", "Always");
    tables_.Trigger("PCC2", "HRG6", "XB06", "Always", "XB06Z", "Always");
    ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  }

  // A valid day of care with the given activity codes.
  static GroupingRecord Day(const TextList& codes, const char* date = "20210401") {
    GroupingRecord day = fixture::Record(
        {{"CCDate", date}, {"DISDATE", "20210430"}, {"DISMETH", "1"}, {"PCC_CCUF", "04"}});
    day.Lists.Get("CCAC") = codes;
    return day;
  }

  // Groups the days as one request.
  SpellData& GroupDays(std::vector<GroupingRecord> days) {
    spell_ = std::make_unique<SpellData>();
    spell_->Episodes = std::move(days);
    EXPECT_TRUE(mode_.Group(*spell_));
    return *spell_;
  }

  static std::string FieldOr(const GroupingRecord& record, std::string_view name) {
    return std::string(record.Fields.ValueOr(name, "<absent>"));
  }

  static std::vector<GroupingRecord> Repeat(std::size_t count, const TextList& codes) {
    return std::vector<GroupingRecord>(count, Day(codes));
  }

  fixture::TableBuilder tables_;
  PCCProcessor mode_;
  std::unique_ptr<SpellData> spell_;
};

TEST_F(PccTest, ThirteenCountsOnTheFirstSevenDaysThatCarryIt) {
  SpellData& eight = GroupDays(Repeat(8, {"13"}));
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(*eight.Episodes[i].Lists.Find("CCAC"), TextList{"13"}) << "day " << i;
    EXPECT_EQ(FieldOr(eight.Episodes[i], "HRG"), "XB03Z") << "day " << i;
  }
  // Blanked on the eighth day, which then holds no activity code.
  EXPECT_EQ(*eight.Episodes[7].Lists.Find("CCAC"), (TextList{"", "99"}));
  EXPECT_EQ(FieldOr(eight.Episodes[7], "HRG"), "XB09Z");

  // A day counts once however many "13" it has; a day that fails its
  // checks still counts; other codes of a day stay.
  std::vector<GroupingRecord> days = Repeat(6, {"13", "13"});
  days.push_back(Day({"13"}, "2021040"));
  days.push_back(Day({"06", "13", "13"}));
  SpellData& mixed = GroupDays(std::move(days));
  EXPECT_EQ(*mixed.Episodes[5].Lists.Find("CCAC"), (TextList{"13", "13"}));
  EXPECT_EQ(*mixed.Episodes[6].Lists.Find("CCAC"), TextList{"13"});
  EXPECT_EQ(*mixed.Episodes[7].Lists.Find("CCAC"), (TextList{"06", "", ""}));
  EXPECT_EQ(FieldOr(mixed.Episodes[7], "HRG"), "XB04Z");
}

TEST_F(PccTest, DayWithoutActivityGetsNinetyNine) {
  GroupingRecord noList = Day({});
  noList.Lists = FieldListMap();
  SpellData& spell = GroupDays({Day({"", ""}), noList, Day({"07"})});
  EXPECT_EQ(*spell.Episodes[0].Lists.Find("CCAC"), (TextList{"", "", "99"}));
  EXPECT_EQ(FieldOr(spell.Episodes[0], "HRG"), "XB09Z");
  EXPECT_EQ(*spell.Episodes[1].Lists.Find("CCAC"), TextList{"99"});
  // "07" is an activity code, but one whose rank gives no HRG.
  EXPECT_EQ(*spell.Episodes[2].Lists.Find("CCAC"), TextList{"07"});
  EXPECT_EQ(FieldOr(spell.Episodes[2], "HRG"), "<absent>");
  EXPECT_TRUE(spell.Episodes[2].Success);
  EXPECT_TRUE(spell.Spell.Success);
}

TEST_F(PccTest, DeathIsKeptOnlyOnTheDayOfDischarge) {
  std::vector<GroupingRecord> days = {Day({"04"}, "20210428"), Day({"04"}, "20210429"), Day({"04"}, "20210430"),
                                      Day({"04"}, "20210429")};
  for (std::size_t i = 0; i < 3; ++i) days[i].Fields.Set("DISMETH", "4");
  SpellData& spell = GroupDays(std::move(days));
  EXPECT_EQ(FieldOr(spell.Episodes[0], "DISMETH"), "9");
  EXPECT_EQ(FieldOr(spell.Episodes[1], "DISMETH"), "9");
  EXPECT_EQ(FieldOr(spell.Episodes[2], "DISMETH"), "4");
  EXPECT_EQ(FieldOr(spell.Episodes[3], "DISMETH"), "1");
}

struct DominantCase {
  const char* Name;
  TextList Codes;
  const char* Unit;
  const char* Dominant;
  const char* Position;
  const char* Hrg;
};

TEST_F(PccTest, DominantCodeAndTheTwoStages) {
  const DominantCase cases[] = {
      {"highest rank", {"13", "04"}, "04", "04", "1", "XB01Z"},
      {"tie keeps the earlier", {"13", "06"}, "04", "13", "0", "XB03Z"},
      {"tie keeps the earlier, other order", {"", "06", "13"}, "04", "06", "1", "XB04Z"},
      {"second stage by unit", {"13"}, "02", "13", "0", "XB02Z"},
      {"no second-stage row", {"57"}, "04", "57", "0", "XB07Z"},
  };
  for (const DominantCase& c : cases) {
    GroupingRecord day = Day(c.Codes);
    day.Fields.Set("PCC_CCUF", c.Unit);
    SpellData& spell = GroupDays({day});
    const GroupingRecord& out = spell.Episodes[0];
    EXPECT_EQ(FieldOr(out, "DomCC"), c.Dominant) << c.Name;
    EXPECT_EQ(FieldOr(out, "GateTriggerPos"), c.Position) << c.Name;
    EXPECT_EQ(FieldOr(out, "GateTriggerField"), "CCAC") << c.Name;
    EXPECT_EQ(FieldOr(out, "HRG"), c.Hrg) << c.Name;
    EXPECT_TRUE(out.Success) << c.Name;
  }
}

// A blank entry is a removed code: it never ranks, even when the hierarchy
// holds the empty item with the highest rank of all.
TEST_F(PccTest, BlankEntriesNeverRank) {
  tables_.List("PCCHier", {{"", 90}});
  std::vector<GroupingRecord> days = Repeat(7, {"13"});
  days.push_back(Day({"13", "06"}));  // its "13" is blanked: the eighth day with one
  days.push_back(Day({"", "57"}));
  days.push_back(Day({""}));
  SpellData& spell = GroupDays(std::move(days));
  const struct {
    std::size_t Day;
    TextList Codes;
    const char* Dominant;
    const char* Position;
    const char* Hrg;
  } cases[] = {
      {7, {"", "06"}, "06", "1", "XB04Z"},
      {8, {"", "57"}, "57", "1", "XB07Z"},
      {9, {"", "99"}, "99", "1", "XB09Z"},
  };
  for (const auto& c : cases) {
    const GroupingRecord& day = spell.Episodes[c.Day];
    EXPECT_EQ(*day.Lists.Find("CCAC"), c.Codes) << "day " << c.Day;
    EXPECT_EQ(FieldOr(day, "DomCC"), c.Dominant) << "day " << c.Day;
    EXPECT_EQ(FieldOr(day, "GateTriggerPos"), c.Position) << "day " << c.Day;
    EXPECT_EQ(FieldOr(day, "HRG"), c.Hrg) << "day " << c.Day;
  }
}

TEST_F(PccTest, FirstStageErrorCodeIsKept) {
  tables_.Data().Triggers["PCC1"]["CCAC"].erase("06");
  tables_.Trigger("PCC1", "CCAC", "06", "Always", "UZ01Z", "Always", "UZ09");
  SpellData& spell = GroupDays({Day({"06"})});
  EXPECT_EQ(FieldOr(spell.Episodes[0], "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOr(spell.Episodes[0], "HRG_ERROR"), "UZ09");
}

// Activity codes of the days of one request: `count` days of `codes`.
struct Stretch {
  std::size_t Count;
  TextList Codes;
  bool Valid = true;
};

struct RunCase {
  const char* Name;
  std::vector<Stretch> Stretches;
  // Days whose long-run code was replaced, and what they end with.
  std::vector<std::size_t> Replaced;
  TextList ReplacedCodes;
  const char* ReplacedHrg;
};

TEST_F(PccTest, LongRunsOfFiftyTwoAndFiftyThree) {
  const RunCase cases[] = {
      {"the 91st day of 52", {{91, {"52"}}}, {90}, {"57"}, "XB07Z"},
      {"every day after the 90th", {{92, {"52"}}}, {90, 91}, {"57"}, "XB07Z"},
      {"the 91st day of 53", {{91, {"53"}}}, {90}, {"58"}, "XB08Z"},
      {"another HRG breaks the run", {{60, {"52"}}, {1, {"04"}}, {40, {"52"}}}, {}, {}, ""},
      {"52 that is not dominant breaks the run", {{60, {"52"}}, {1, {"04", "52"}}, {40, {"52"}}}, {}, {}, ""},
      // A day with no ranked code, or one that fails its checks, neither
      // extends nor breaks the run.
      {"a day without a ranked code", {{60, {"52"}}, {1, {"07"}}, {31, {"52"}}}, {91}, {"57"}, "XB07Z"},
      {"a failed day", {{60, {"52"}}, {1, {"52"}, false}, {31, {"52"}}}, {91}, {"57"}, "XB07Z"},
      // With 52 replaced, 53 becomes dominant and leads to the same HRG:
      // its own run starts there.
      {"53 behind 52", {{92, {"52", "53"}}}, {90, 91}, {"57", "53"}, "XB06Z"},
  };
  for (const RunCase& c : cases) {
    std::vector<GroupingRecord> days;
    for (const Stretch& stretch : c.Stretches) {
      for (std::size_t i = 0; i < stretch.Count; ++i) days.push_back(Day(stretch.Codes, stretch.Valid ? "20210401" : "0401"));
    }
    SpellData& spell = GroupDays(std::move(days));
    for (std::size_t i = 0; i < spell.Episodes.size(); ++i) {
      const GroupingRecord& day = spell.Episodes[i];
      if (std::find(c.Replaced.begin(), c.Replaced.end(), i) == c.Replaced.end()) {
        const TextList& codes = *day.Lists.Find("CCAC");
        EXPECT_TRUE(std::find(codes.begin(), codes.end(), "57") == codes.end() &&
                    std::find(codes.begin(), codes.end(), "58") == codes.end())
            << c.Name << ", day " << i;
      } else {
        EXPECT_EQ(*day.Lists.Find("CCAC"), c.ReplacedCodes) << c.Name << ", day " << i;
        EXPECT_EQ(FieldOr(day, "HRG"), c.ReplacedHrg) << c.Name << ", day " << i;
      }
    }
  }
}

TEST_F(PccTest, RunsDoNotCarryOverToTheNextRequest) {
  GroupDays(Repeat(90, {"52"}));
  SpellData& next = GroupDays(Repeat(1, {"52"}));
  EXPECT_EQ(FieldOr(next.Episodes[0], "HRG"), "XB06Z");
}

struct DateCase {
  const char* Field;
  const char* Value;  // nullptr: the field is absent
  int32_t Message;
};

TEST_F(PccTest, DaysWithBadDatesAreNotGrouped) {
  const DateCase cases[] = {
      {"CCDate", "2021040", kMsgIsInvalid},   {"CCDate", "202104011", kMsgIsInvalid},
      {"CCDate", "20210431", kMsgIsInvalid},  {"DISDATE", "20210229", kMsgIsInvalid},
      {"DISDATE", "", kMsgIsBlank},           {"CCDate", nullptr, kMsgIsBlank},
  };
  for (const DateCase& c : cases) {
    GroupingRecord day = Day({"04"});
    if (c.Value == nullptr) {
      day.Fields = fixture::Record({{"DISDATE", "20210430"}, {"DISMETH", "1"}, {"PCC_CCUF", "04"}}).Fields;
    } else {
      day.Fields.Set(c.Field, c.Value);
    }
    SpellData& spell = GroupDays({Day({"04"}), day});
    const GroupingRecord& bad = spell.Episodes[1];
    ASSERT_EQ(bad.Errors.size(), 1u) << c.Field << " " << (c.Value ? c.Value : "absent");
    EXPECT_EQ(bad.Errors[0].Field, c.Field);
    EXPECT_EQ(bad.Errors[0].Value, c.Value ? c.Value : "");
    EXPECT_EQ(bad.Errors[0].Index, "");
    EXPECT_EQ(bad.Errors[0].MessageId, c.Message);
    EXPECT_EQ(FieldOr(bad, "DomCC"), "<absent>");
    EXPECT_EQ(FieldOr(bad, "HRG"), "UZ01Z");
    EXPECT_FALSE(bad.Success);
    EXPECT_TRUE(spell.Episodes[0].Success);
    EXPECT_FALSE(spell.Spell.Success);
  }
}

TEST_F(PccTest, CodesAreUpperCasedBeforeValidation) {
  GroupingRecord day = Day({"04"});
  day.Lists.Get("Diagnosis") = {"a01"};
  day.Lists.Get("Procedure") = {"x01", "x02"};
  SpellData& spell = GroupDays({day});
  const GroupingRecord& out = spell.Episodes[0];
  EXPECT_EQ(*out.Lists.Find("Diagnosis"), TextList{"A01"});
  ASSERT_EQ(out.Errors.size(), 1u);
  EXPECT_EQ(out.Errors[0].Field, "Procedure");
  EXPECT_EQ(out.Errors[0].Value, "X02");
  EXPECT_EQ(out.Errors[0].Index, "1");
}

TEST_F(PccTest, PrepareAndRequestsWithoutDays) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  EXPECT_EQ(mode_.InputEpisodeFields(), (FieldNameList{"PROCODET", "CCDate", "DISDATE", "DISMETH", "PCC_CCUF",
                                                       "CCAC", "Procedure", "Diagnosis"}));
  EXPECT_EQ(mode_.OutputEpisodeFields(), FieldNameList{"HRG"});
  EXPECT_TRUE(GroupDays({}).Spell.Success);

  // Without the second stage nothing is derived, but the days are checked
  // and rewritten.
  tables_.Data().Triggers.erase("PCC2");
  EXPECT_FALSE(mode_.Prepare(tables_.Data()));
  EXPECT_TRUE(mode_.OutputEpisodeFields().empty());
  SpellData& spell = GroupDays({Day({""})});
  EXPECT_EQ(FieldOr(spell.Episodes[0], "HRG"), "<absent>");
  EXPECT_EQ(*spell.Episodes[0].Lists.Find("CCAC"), (TextList{"", "99"}));
  // Left without an HRG by the failed preparation: the day fails, and with it the spell.
  EXPECT_FALSE(spell.Episodes[0].Success);
  EXPECT_FALSE(spell.Spell.Success);
}

}  // namespace
}  // namespace vn
