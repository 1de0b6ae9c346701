// Non-admitted consultations: the attendance's HRG, its unbundled HRGs and
// the outcome, over small tables built in memory.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/record.h"
#include "modes/nac/nacprocessor.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

using fixture::LineSpec;

// The outpatient tables of these tests:
//  - unbundling: U101 triggers in "Uassess" (AA11A) and in "URad" (RA01A);
//    U102 is invalid (UZ05) in "URenal", U103 poorly coded (UZ06) in
//    "URadiot2", U107 invalid with an unlisted error code in "UChem2";
//    U104 earns the rehabilitation HRG VC01Z; U105 earns XD01Z in "UDrugs"
//    and consumes the X622 beside it;
//  - "USPC2": specialty 314 earns SD01A, 420 the "no SPC HRG" UZ99;
//  - "ProcHier" ranks A011 20, X622/X623 10, X624 7, X621/X62/X625 5,
//    X629 -1; A011 triggers AB01Z in "Core1" under every rule, each X62 code
//    only under a rule that names it alone, so it never survives the
//    dominant-procedure search (which discounts the dominant code) but
//    matches in the outpatient search; X622 and X623 have no "Core1" row;
//  - "Core5": main specialty 420 gives the default WG01Z.
class NacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.ValidationList("Age", {"25", "7"});
    tables_.ValidationList("SEX", {"1", "2"});
    tables_.ValidationList("MAINSPEF", {"300", "420"});
    tables_.ValidationList("TRETSPEF", {"300", "314", "420"});
    tables_.ValidationList("FIRSTATT", {"1", "2", "3", "4"});
    tables_.ValidationList("OPCS", {"A011", "U101", "U102", "U103", "U104", "U105", "U107", "X62", "X621",
                                    "X622", "X623", "X624", "X625", "X629", "X620", "Z942", "Y534"});
    tables_.Qualifiers({"Y534"}, {"Z942"});
    tables_.List("ProcHier", {{"A011", 20}, {"X622", 10}, {"X623", 10}, {"X624", 7}, {"X621", 5},
                              {"X62", 5}, {"X625", 5}, {"X629", -1}});
    tables_.Codes("X622Only", {"X622"});
    tables_.Codes("Spef420", {"420"});

    tables_.Rule("Always");  // no lines: always holds
    tables_.Rule("WithX622", {{RuleType::DataItemInList, "Procedure", "X622Only"}});
    tables_.Rule("Spef420", {{RuleType::DataItemInList, "MAINSPEF", "Spef420"}});

    for (const char* set : {"Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2",
                            "Urehab", "URenal"}) {
      tables_.Data().Triggers[set]["OPCS"];
    }
    tables_.Trigger("Uassess", "OPCS", "U101", "Always", "AA11A", "Always");
    tables_.Trigger("URad", "OPCS", "U101", "Always", "RA01A", "Always");
    tables_.Trigger("URenal", "OPCS", "U102", "Always", "UZ01Z", "Always", "UZ05");
    tables_.Trigger("URadiot2", "OPCS", "U103", "Always", "UZ01Z", "Always", "UZ06");
    tables_.Trigger("UChem2", "OPCS", "U107", "Always", "UZ01Z", "Always", "UZ09");
    tables_.Trigger("Urehab", "OPCS", "U104", "Always", "VC01Z", "Always");
    tables_.Trigger("UDrugs", "OPCS", "U105", "WithX622", "XD01Z", "Always");
    tables_.Trigger("USPC2", "TRETSPEF", "314", "Always", "SD01A", "Always");
    tables_.Trigger("USPC2", "TRETSPEF", "420", "Always", "UZ99", "Always");

    tables_.Trigger("Core1", "OPCS", "A011", "Always", "AB01Z", "Always");
    struct Outpatient {
      const char* code;
      const char* hrg;
      const char* error;
    };
    for (const Outpatient& o : {Outpatient{"X621", "WH11Z", ""}, Outpatient{"X62", "WH12Z", ""},
                                Outpatient{"X624", "WH14Z", ""}, Outpatient{"X625", "WH15Z", "UZ07"},
                                Outpatient{"X629", "WH19Z", ""}, Outpatient{"X620", "WH10Z", ""}}) {
      const std::string only = std::string(o.code) + "Only";
      tables_.Codes(only, {o.code});
      tables_.Rule(only, {LineSpec{RuleType::DataItemInList, "Procedure", only}});
      tables_.Trigger("Core1", "OPCS", o.code, only, o.hrg, "Always", o.error);
    }
    tables_.Trigger("Core5", "Default", "0", "Always", "WG01Z", "Spef420");
    tables_.Trigger("Core6", "MAINSPEF", "300", "Always", "WF99Z", "Always");
  }

  // One attendance of an adult, main and treatment specialty 300.
  static GroupingRecord& Attendance(SpellData& spell, std::vector<std::string> procedures,
                                    std::string firstAttendance = "1") {
    GroupingRecord& episode = spell.Episodes.emplace_back();
    episode.Fields.Set("Age", "25");
    episode.Fields.Set("SEX", "1");
    episode.Fields.Set("MAINSPEF", "300");
    episode.Fields.Set("TRETSPEF", "300");
    episode.Fields.Set("FIRSTATT", firstAttendance);
    episode.Lists.Get("Procedure") = std::move(procedures);
    return episode;
  }

  static std::string FieldOf(const GroupingRecord& record, std::string_view name) {
    const std::string* value = record.Fields.Find(name);
    return value == nullptr ? "<absent>" : *value;
  }
  static TextList ListOf(const GroupingRecord& record, std::string_view name) {
    const TextList* list = record.Lists.Find(name);
    return list == nullptr ? TextList{} : *list;
  }

  fixture::TableBuilder tables_;
  ReferenceData& data_ = tables_.Data();
  NACProcessor mode_;
};

TEST_F(NacTest, PreparesPublishedFieldLists) {
  ASSERT_TRUE(mode_.Prepare(data_));
  ASSERT_TRUE(mode_.Prepare(data_));  // a second preparation starts from empty
  EXPECT_EQ(mode_.InputEpisodeFields(),
            (FieldNameList{"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"}));
  EXPECT_EQ(mode_.OutputEpisodeFields(),
            (FieldNameList{"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"}));
  EXPECT_TRUE(mode_.InputSpellFields().empty());
  EXPECT_TRUE(mode_.OutputSpellFields().empty());
}

TEST_F(NacTest, UnpreparedModeRefusesTheRequest) {
  SpellData spell;
  Attendance(spell, {});
  EXPECT_FALSE(mode_.Group(spell));
  ASSERT_EQ(spell.Spell.Errors.size(), 1u);
  EXPECT_EQ(spell.Spell.Errors[0].Field, "PLUGIN");
  EXPECT_EQ(spell.Spell.Errors[0].Value, "NAC Processor has not been initalised");
  EXPECT_EQ(spell.Spell.Errors[0].MessageId, kMsgFreeText);
  EXPECT_FALSE(spell.Episodes[0].Fields.Contains("HRG"));
}

TEST_F(NacTest, RequestWithoutAttendanceIsHandledButUnsuccessful) {
  ASSERT_TRUE(mode_.Prepare(data_));
  SpellData spell;
  spell.Spell.Success = true;
  EXPECT_TRUE(mode_.Group(spell));
  EXPECT_FALSE(spell.Spell.Success);
  EXPECT_TRUE(spell.Spell.Errors.empty());
}

// A preparation that stops part-way keeps its validator, so requests are
// still grouped, but no attendance may pass without the tables.
TEST_F(NacTest, PartlyPreparedModeFailsEveryAttendance) {
  for (const char* missing : {"Urehab", "Core6"}) {
    SCOPED_TRACE(missing);
    data_.Triggers.erase(missing);
    NACProcessor mode;
    EXPECT_FALSE(mode.Prepare(data_));
    EXPECT_TRUE(mode.InputEpisodeFields().empty());
    SpellData spell;
    GroupingRecord& episode = Attendance(spell, {"X621"});
    EXPECT_TRUE(mode.Group(spell));
    EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(FieldOf(episode, "GroupingMethodFlag"), "U");
    EXPECT_EQ(FieldOf(episode, "ALT_HRG"), "");
    EXPECT_FALSE(episode.Success);
    EXPECT_FALSE(spell.Spell.Success);
  }
}

// The core HRG: errors, then the dominant procedure, then the outpatient
// procedures of the X62 family, then the global default, then the
// first-attendance table.
struct SelectionCase {
  const char* name;
  std::vector<std::string> procedures;
  std::string firstAttendance;
  std::string mainSpecialty;
  std::string hrg;
  std::string flag;
  std::string hrgError;  // "<absent>" when none is written
  // Named, not dumped as bytes, in the test log.
  friend void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }
};

class NacSelectionTest : public NacTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(NacSelectionTest, ChoosesTheHrg) {
  const SelectionCase& c = GetParam();
  ASSERT_TRUE(mode_.Prepare(data_));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, c.procedures, c.firstAttendance);
  episode.Fields.Set("MAINSPEF", c.mainSpecialty);
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(FieldOf(episode, "HRG"), c.hrg);
  EXPECT_EQ(FieldOf(episode, "GroupingMethodFlag"), c.flag);
  EXPECT_EQ(FieldOf(episode, "HRG_ERROR"), c.hrgError);
  EXPECT_TRUE(episode.Errors.empty());
  EXPECT_TRUE(episode.Success);
  EXPECT_TRUE(spell.Spell.Success);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NacSelectionTest,
    ::testing::Values(
        SelectionCase{"DominantProcedureWinsOverX62", {"X621", "A011"}, "1", "300", "AB01Z", "P", "<absent>"},
        SelectionCase{"X62TieKeepsEarlier", {"X62", "X621"}, "1", "300", "WH12Z", "P", "<absent>"},
        SelectionCase{"X62TieKeepsEarlierReversed", {"X621", "X62"}, "1", "300", "WH11Z", "P", "<absent>"},
        SelectionCase{"X62HigherRankLaterWins", {"X621", "X624"}, "1", "300", "WH14Z", "P", "<absent>"},
        SelectionCase{"X62NegativeRankIgnored", {"X629"}, "3", "300", "WF01D", "O", "<absent>"},
        SelectionCase{"X62UnrankedIgnored", {"X620"}, "4", "300", "WF01C", "O", "<absent>"},
        SelectionCase{"X62ErrorCodeKept", {"X625"}, "1", "300", "WH15Z", "P", "UZ07"},
        // X622 is the best-ranked X62 code but has no outpatient row: the
        // lower-ranked X621 is not tried, the default and table decide.
        SelectionCase{"X62WithoutEntryFallsThrough", {"X621", "X622"}, "1", "300", "WF02B", "O", "<absent>"},
        SelectionCase{"GlobalDefault", {"X623"}, "1", "420", "WG01Z", "G", "<absent>"},
        SelectionCase{"FirstAttendance3", {}, "3", "300", "WF01D", "O", "<absent>"},
        SelectionCase{"FirstAttendance3WithX622", {"X622"}, "3", "300", "WF02D", "O", "<absent>"},
        SelectionCase{"FirstAttendance4", {}, "4", "300", "WF01C", "O", "<absent>"},
        SelectionCase{"FirstAttendance4WithX623", {"X623"}, "4", "300", "WF02C", "O", "<absent>"},
        SelectionCase{"FirstAttendance1", {}, "1", "300", "WF01B", "O", "<absent>"},
        SelectionCase{"FirstAttendance1WithLowerCaseX622", {"x622"}, "1", "300", "WF02B", "O", "<absent>"},
        SelectionCase{"FirstAttendanceOther", {}, "2", "300", "WF01A", "O", "<absent>"},
        SelectionCase{"FirstAttendanceOtherWithX623", {"X623"}, "2", "300", "WF02A", "O", "<absent>"},
        // U105 consumes the X622 beside it: the table reads the codes left.
        SelectionCase{"ConsumedX622DoesNotCount", {"U105", "X622"}, "1", "300", "WF01B", "O", "<absent>"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST_F(NacTest, EpisodeErrorsWinOverEveryHrg) {
  ASSERT_TRUE(mode_.Prepare(data_));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, {"A011"});
  episode.Fields.Set("SEX", "9");
  episode.Fields.Set("ALT_HRG", "AB01Z");
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOf(episode, "GroupingMethodFlag"), "U");
  EXPECT_EQ(FieldOf(episode, "ALT_HRG"), "");
  ASSERT_EQ(episode.Errors.size(), 1u);
  EXPECT_EQ(episode.Errors[0].Field, "SEX");
  EXPECT_EQ(episode.Errors[0].MessageId, kMsgIsInvalid);
  EXPECT_FALSE(episode.Success);
  EXPECT_FALSE(spell.Spell.Success);
}

TEST_F(NacTest, FirstMatchingUnbundlingGroupOnly) {
  ASSERT_TRUE(mode_.Prepare(data_));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, {"U101", "U104", "X621"});
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(ListOf(episode, "UnbundledHRG"), (TextList{"AA11A", "VC01Z*1"}));
  EXPECT_EQ(ListOf(episode, "Procedure"), (TextList{"", "", "X621"}));
  EXPECT_EQ(ListOf(episode, "ProcedureOld"), (TextList{"U101", "U104", "X621"}));
  EXPECT_EQ(FieldOf(episode, "EpiDur"), "0");
  EXPECT_EQ(FieldOf(episode, "HRG"), "WH11Z");
  EXPECT_TRUE(spell.Spell.Success);
}

// Invalid and poorly coded procedures are reported whichever of the nine
// trigger sets flags them, and fail the attendance.
TEST_F(NacTest, CodingErrorsFromAnyUnbundlingGroup) {
  struct Case {
    std::string code;
    int32_t message;  // kMsgNone: the entry's error code has no message
  };
  for (const Case& c : {Case{"U102", kMsgUZ05}, Case{"U103", kMsgUZ06}, Case{"U107", kMsgNone}}) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(mode_.Prepare(data_));
    SpellData spell;
    GroupingRecord& episode = Attendance(spell, {"U101", c.code});
    ASSERT_TRUE(mode_.Group(spell));
    EXPECT_EQ(ListOf(episode, "UnbundledHRG"), (TextList{"AA11A", "UZ01Z"}));
    EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(FieldOf(episode, "GroupingMethodFlag"), "U");
    EXPECT_EQ(FieldOf(episode, "ALT_HRG"), "");
    if (c.message == kMsgNone) {
      EXPECT_TRUE(episode.Errors.empty());
    } else {
      ASSERT_EQ(episode.Errors.size(), 1u);
      EXPECT_EQ(episode.Errors[0].Field, "Procedure");
      EXPECT_EQ(episode.Errors[0].Value, c.code);
      EXPECT_EQ(episode.Errors[0].Index, "1");
      EXPECT_EQ(episode.Errors[0].MessageId, c.message);
    }
    EXPECT_FALSE(episode.Success);
    EXPECT_FALSE(spell.Spell.Success);
  }
}

TEST_F(NacTest, DayCountsOfRehabilitationAndSpcHrgs) {
  struct Case {
    std::optional<std::string> days;
    std::string count;
  };
  for (const Case& c : {Case{std::nullopt, "1"}, Case{"", "1"}, Case{"0", "1"}, Case{"12", "12"},
                        Case{"x3", "x3"}}) {
    SCOPED_TRACE(c.days.value_or("<absent>"));
    ASSERT_TRUE(mode_.Prepare(data_));
    SpellData spell;
    GroupingRecord& episode = Attendance(spell, {"U104"});
    episode.Fields.Set("TRETSPEF", "314");
    if (c.days) {
      episode.Fields.Set("REHABILITATIONDAYS", *c.days);
      episode.Fields.Set("SPCDAYS", *c.days);
    }
    ASSERT_TRUE(mode_.Group(spell));
    EXPECT_EQ(ListOf(episode, "UnbundledHRG"), (TextList{"VC01Z*" + c.count, "SD01A*" + c.count}));
  }
}

TEST_F(NacTest, SpcHrgUz99IsNeverListed) {
  ASSERT_TRUE(mode_.Prepare(data_));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, {});
  episode.Fields.Set("TRETSPEF", "420");
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(ListOf(episode, "UnbundledHRG"), TextList{});
  EXPECT_EQ(FieldOf(episode, "HRG"), "WF01B");
}

}  // namespace
}  // namespace vn
