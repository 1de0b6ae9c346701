// Unbundled HRGs of admitted-care episodes: the order of the procedure,
// specialty and SPC HRGs, their day counts, coding errors and the codes
// they consume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/apc_fixture.h"

namespace vn::apctest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ApcUnbundlingTest : public ::testing::Test {
 protected:
  ApcUnbundlingTest() {
    tables.Trigger("Uassess", "OPCS", "X621", "VA01Z");
    tables.Trigger("UChem1", "OPCS", "X621", "SB12Z");   // never reached: Uassess takes X621 first
    tables.Trigger("URenal", "OPCS", "X621", "LE02A");   // never reached: the code is consumed
    tables.Trigger("URenal", "OPCS", "X401", "LE01A");
    tables.Trigger("Urehab", "OPCS", "U051", "VC04Z");
    tables.Trigger("UDrugs", "OPCS", "X702", "UZ01Z", "TRUE", "TRUE", "UZ05");
    tables.Trigger("URadiot1", "OPCS", "K634", "UZ01Z", "TRUE", "TRUE", "UZ06");
    tables.Trigger("UNPCC", "TRETSPEF", "501", "NZ15Z");
    tables.Trigger("USPC1", "TRETSPEF", "501", "SD01A");
    tables.Trigger("USPC1", "TRETSPEF", "300", "UZ99");
    tables.Trigger("USPC3", "SPC", "SPC3", "SD02A");
    // Cardiology: an error row among the specialty HRGs, and SPC triggers
    // that never hold.
    tables.Trigger("UNPCC", "TRETSPEF", "320", "UZ01Z", "TRUE", "TRUE", "UZ05");
    tables.Trigger("USPC1", "TRETSPEF", "320", "SD01B", "FALSE");
    tables.Trigger("URad", "OPCS", "K634+K651", "RD01A");
  }
  void SetUp() override { ASSERT_TRUE(mode.Prepare(tables.data)); }

  // Runs the two unbundling steps as the episode loop does.
  GroupingRecord Unbundle(std::initializer_list<Field> fields, TextList procedures, bool* result = nullptr) {
    GroupingRecord episode = ValidEpisode(fields, {"A419"}, std::move(procedures));
    const bool ok = mode.DeriveUnbundledHrgs(episode);
    if (result != nullptr) *result = ok;
    mode.DeriveSpcHrg(episode);
    return episode;
  }

  ApcTables tables;
  APCProcessor mode;
};

TEST_F(ApcUnbundlingTest, FirstListThenSpecialtyThenSecondListThenSpc) {
  bool ok = false;
  GroupingRecord episode =
      Unbundle({{"TRETSPEF", "501"}, {"SPCDAYS", "5"}, {"REHABILITATIONDAYS", "12"}}, {"X621", "X401", "U051"}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("VA01Z", "NZ15Z", "LE01A", "VC04Z*12", "SD01A*5"));
  EXPECT_THAT(ListOf(episode, "Procedure"), ElementsAre("", "", ""));
  EXPECT_EQ(FieldOf(episode, "GateTriggerField"), "Procedure");
  EXPECT_EQ(FieldOf(episode, "GateTriggerPos"), "2");
}

TEST_F(ApcUnbundlingTest, GateTriggerPosEndsAtTheLastCodeWalkedWhetherItTriggersOrNot) {
  struct Case {
    TextList procedures;
    const char* position;  // "GateTriggerPos" after the walk
  };
  const std::vector<Case> cases = {
      {{}, "<absent>"},                  // no code walked: never written
      {{"W371", "W381"}, "1"},           // no code triggers
      {{"X621", "W371"}, "1"},           // the first triggers, the last does not
      {{"W371", "", "W381", ""}, "2"},   // blanks are not walked
      {{"W371", "X401"}, "1"},           // the last triggers
  };
  for (const Case& c : cases) {
    GroupingRecord episode = ValidEpisode({{"TRETSPEF", "300"}}, {"A419"}, c.procedures);
    mode.DeriveUnbundledHrgs(episode);
    EXPECT_EQ(FieldOf(episode, "GateTriggerPos"), c.position) << ::testing::PrintToString(c.procedures);
  }
}

TEST_F(ApcUnbundlingTest, SpecialtySearchRunsOnceWhateverTheProcedures) {
  const std::vector<TextList> lists = {{}, {"", "W371"}, {"W371", "W381"}};
  for (const TextList& procedures : lists) {
    GroupingRecord episode = Unbundle({{"TRETSPEF", "501"}}, procedures);
    EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("NZ15Z", "SD01A*1"))
        << ::testing::PrintToString(procedures);
  }
}

TEST_F(ApcUnbundlingTest, DayCountsOfRehabilitationAndSpc) {
  struct DaysCase {
    std::vector<Field> Fields;
    const char* Rehab;
    const char* Spc;
  };
  const std::vector<DaysCase> cases = {
      {{{"REHABILITATIONDAYS", "12"}, {"SPCDAYS", "5"}}, "VC04Z*12", "SD01A*5"},
      {{{"REHABILITATIONDAYS", "0"}, {"SPCDAYS", "0"}}, "VC04Z*1", "SD01A*1"},
      {{{"REHABILITATIONDAYS", ""}, {"SPCDAYS", ""}}, "VC04Z*1", "SD01A*1"},
      {{}, "VC04Z*1", "SD01A*1"},
  };
  for (const DaysCase& c : cases) {
    GroupingRecord episode = ValidEpisode({{"TRETSPEF", "501"}}, {"A419"}, {"U051"});
    for (const Field& field : c.Fields) episode.Fields.Set(field.first, field.second);
    ASSERT_TRUE(mode.DeriveUnbundledHrgs(episode));
    mode.DeriveSpcHrg(episode);
    EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("NZ15Z", c.Rehab, c.Spc));
  }
}

TEST_F(ApcUnbundlingTest, SpcHrgByAnotherSpecialtyOrNoneAtAll) {
  // "UZ99" for the specialty: no SPC HRG, and the fall-back is not tried.
  EXPECT_EQ(ListOf(Unbundle({{"TRETSPEF", "300"}, {"SPCDAYS", "4"}}, {}), "UnbundledHRG"),
            TextList{"<absent>"});
  // A specialty without SPC triggers falls back to "SPC3".
  EXPECT_THAT(ListOf(Unbundle({{"TRETSPEF", "100"}, {"SPCDAYS", "4"}}, {}), "UnbundledHRG"),
              ElementsAre("SD02A*4"));
}

TEST_F(ApcUnbundlingTest, SpecialtyErrorRowFailsWithoutAnErrorAndSpcFallsBack) {
  bool ok = true;
  GroupingRecord episode = Unbundle({{"TRETSPEF", "320"}}, {}, &ok);
  EXPECT_FALSE(ok);
  // The "USPC1" rows of the specialty hold for nobody, so "SPC3" is tried.
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("UZ01Z", "SD02A*1"));
  EXPECT_THAT(ErrorsOf(episode), IsEmpty());
}

TEST_F(ApcUnbundlingTest, CombinedCodesThatEarnAnHrgAreKeptInProcedureOld) {
  GroupingRecord episode = Unbundle({{"TRETSPEF", "300"}}, {"X621", "K634+K651", "W371"});
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("VA01Z", "RD01A"));
  EXPECT_THAT(ListOf(episode, "ProcedureOld"), ElementsAre("K634+K651"));
  EXPECT_THAT(ListOf(episode, "Procedure"), ElementsAre("", "", "W371"));
}

TEST_F(ApcUnbundlingTest, ErrorRowsGiveUz01zAndReportOnlyFromTheFirstList) {
  bool ok = true;
  GroupingRecord episode = Unbundle({{"TRETSPEF", "300"}}, {"W371", "W381", "X702", "K634"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("UZ01Z", "UZ01Z"));
  EXPECT_THAT(ErrorsOf(episode), ElementsAre("Procedure:11:X702:2:0"));
  EXPECT_THAT(ListOf(episode, "Procedure"), ElementsAre("W371", "W381", "", ""));
}

TEST_F(ApcUnbundlingTest, MatchedCodeTakesItsQualifiersAlong) {
  GroupingRecord episode = Unbundle({{"TRETSPEF", "300"}}, {"W371", "X621", "Z941", "", "Y751", "W381", "Z941"});
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("VA01Z"));
  EXPECT_THAT(ListOf(episode, "Procedure"), ElementsAre("W371", "", "", "", "", "W381", "Z941"));
}

TEST_F(ApcUnbundlingTest, ErrorRowFailsTheEpisodeButKeepsItsOtherHrgs) {
  SpellData spell;
  FillSpell(spell, {ValidEpisode({{"TRETSPEF", "501"}}, {"A419"}, {"X702", "X401"})});
  ASSERT_TRUE(mode.Group(spell));
  const GroupingRecord& episode = spell.Episodes.front();
  EXPECT_FALSE(episode.Success);
  EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("UZ01Z", "NZ15Z", "LE01A", "SD01A*1"));
}

TEST(ApcUnbundlingBindings, MissingSetFailsEveryEpisodeMissingSpecialtyDoesNot) {
  {
    ApcTables tables;
    tables.data.Triggers.erase("URenal");
    APCProcessor mode;
    EXPECT_FALSE(mode.Prepare(tables.data));
    GroupingRecord episode = ValidEpisode();
    EXPECT_FALSE(mode.DeriveUnbundledHrgs(episode));
  }
  {
    ApcTables tables;  // no "UNPCC" at all
    tables.Trigger("Uassess", "OPCS", "X621", "VA01Z");
    APCProcessor mode;
    ASSERT_TRUE(mode.Prepare(tables.data));
    GroupingRecord episode = ValidEpisode({}, {"A419"}, {"X621"});
    EXPECT_TRUE(mode.DeriveUnbundledHrgs(episode));
    EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("VA01Z"));
  }
  {
    ApcTables tables;
    tables.data.Triggers["UNPCC"]["MAINSPEF"];  // the set without its "TRETSPEF" field
    APCProcessor mode;
    EXPECT_FALSE(mode.Prepare(tables.data));
  }
}

TEST_F(ApcUnbundlingTest, EpisodeWithoutUnbundledHrgsHasNoList) {
  GroupingRecord episode = Unbundle({{"TRETSPEF", "300"}}, {"W371"});
  EXPECT_FALSE(episode.Lists.Contains("UnbundledHRG"));
  EXPECT_THAT(ErrorsOf(episode), IsEmpty());
}

}  // namespace
}  // namespace vn::apctest
