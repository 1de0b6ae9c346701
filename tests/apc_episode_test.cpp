// Admitted-care episode steps: preparation, day counts, the diagnoses that
// count for complications, and the choice among the HRG candidates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/apc_fixture.h"

namespace vn::apctest {
namespace {

using ::testing::ElementsAre;

struct DayCountCase {
  const char* Name;
  std::vector<Field> Fields;
  const char* EpiDurValue;
  const char* EpiDur;
  TextList EpiDurArray;
  const char* ReportingEpiDur;
};

TEST(ApcDayCounts, NetDurationArrayAndReportingDuration) {
  const std::vector<DayCountCase> cases = {
      {"critical care subtracted", {{"EpiDur", "10"}, {"CRITICALCAREDAYS", "3"}, {"REHABILITATIONDAYS", ""},
        {"SPCDAYS", ""}, {"CLASSPAT", "1"}}, "10", "7", {"7", "3", "", "0"}, "7"},
      {"all three subtracted", {{"EpiDur", "20"}, {"CRITICALCAREDAYS", "2"}, {"REHABILITATIONDAYS", "4"},
        {"SPCDAYS", "5"}, {"CLASSPAT", "2"}}, "20", "9", {"9", "2", "4", "5"}, "9"},
      {"never below zero, ordinary admission reports a day", {{"EpiDur", "2"}, {"CRITICALCAREDAYS", "5"},
        {"CLASSPAT", "1"}}, "2", "0", {"0", "5", "", "0"}, "1"},
      {"never below zero, day case reports none", {{"EpiDur", "2"}, {"CRITICALCAREDAYS", "5"},
        {"CLASSPAT", "2"}}, "2", "0", {"0", "5", "", "0"}, "0"},
      {"texts read by their leading digits", {{"EpiDur", " 08"}, {"SPCDAYS", "3 days"}, {"CLASSPAT", "1"}},
        " 08", "5", {"5", "", "", "3 days"}, "5"},
      {"nothing given", {}, "", "0", {"0", "", "", "0"}, "0"},
  };
  for (const DayCountCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GroupingRecord episode;
    for (const Field& field : c.Fields) episode.Fields.Set(field.first, field.second);
    APCProcessor::DeriveDayCounts(episode);
    EXPECT_EQ(FieldOf(episode, "EpiDurValue"), c.EpiDurValue);
    EXPECT_EQ(FieldOf(episode, "EpiDur"), c.EpiDur);
    EXPECT_EQ(ListOf(episode, "EpiDurArray"), c.EpiDurArray);
    EXPECT_EQ(FieldOf(episode, "ReportingEpiDur"), c.ReportingEpiDur);
    // Reading a day count creates it.
    EXPECT_TRUE(episode.Fields.Contains("CRITICALCAREDAYS"));
    EXPECT_TRUE(episode.Fields.Contains("SPCDAYS"));
  }
}

TEST(ApcDiagnosisCc, DropsUnspecifiedAndRepeatedCodesOfThePrimaryCategory) {
  const std::vector<std::pair<TextList, TextList>> cases = {
      {{"A419", "A410", "A419", "B99"}, {"A419", "A410", "B99"}},
      {{"A41", "A419", "A410"}, {"A41", "A410"}},
      {{"A410", "A4101", "A4191"}, {"A410", "A4101"}},  // "01" differs from "0"; "9" in fourth place
      {{"A410", "A410"}, {"A410"}},                     // an exact repeat
      {{"A41", "A41"}, {"A41", "A41"}},                 // too short to compare
      {{"A4", "A419"}, {"A4", "A419"}},                 // primary shorter than a category
      {{"J181", "A419"}, {"J181", "A419"}},
      {{}, {}},
  };
  for (const auto& [diagnoses, expected] : cases) {
    GroupingRecord record;
    record.Lists.Get("Diagnosis") = diagnoses;
    APCProcessor::DeriveDiagnosisCc(record);
    EXPECT_EQ(ListOf(record, "DiagnosisCC"), expected) << ::testing::PrintToString(diagnoses);
  }
}

struct SelectCase {
  const char* Name;
  std::vector<Field> Candidates;
  bool WithError;
  const char* Hrg;
  const char* Flag;
};

TEST(ApcSelectHrg, PriorityOrderAndErrorCandidates) {
  const std::vector<SelectCase> cases = {
      {"procedure before diagnosis", {{"ProcHRG", "HN12C"}, {"DiagHRG", "DZ11K"}}, false, "HN12C", "P"},
      {"trauma first", {{"TraumaHRG", "HT11A"}, {"BurnHRG", "JB71Z"}, {"ProcHRG", "HN12C"}}, false, "HT11A", "M"},
      {"burns before procedure", {{"BurnHRG", "JB71Z"}, {"ProcHRG", "HN12C"}}, false, "JB71Z", "B"},
      {"exception before diagnosis", {{"ExceptHRG", "WD11Z"}, {"DiagHRG", "DZ11K"}}, false, "WD11Z", "G"},
      {"diagnosis alone", {{"DiagHRG", "DZ11K"}}, false, "DZ11K", "D"},
      {"empty candidates are passed over", {{"TraumaHRG", ""}, {"ProcHRG", "HN12C"}}, false, "HN12C", "P"},
      {"a U candidate anywhere forces the error HRG", {{"ProcHRG", "HN12C"}, {"DiagHRG", "UZ01Z"}}, false,
       "UZ01Z", "U"},
      {"errors force the error HRG", {{"ProcHRG", "HN12C"}}, true, "UZ01Z", "U"},
      {"no candidate", {}, false, "UZ01Z", "U"},
  };
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GroupingRecord record;
    for (const Field& field : c.Candidates) record.Fields.Set(field.first, field.second);
    if (c.WithError) record.Errors.push_back(GroupingError::FreeText("EPISODE", "problem"));
    APCProcessor::SelectHrg(record);
    EXPECT_EQ(FieldOf(record, "HRG"), c.Hrg);
    EXPECT_EQ(FieldOf(record, "GroupingMethodFlag"), c.Flag);
  }
}

struct TraumaCase {
  const char* Name;
  TextList Diagnoses;
  TextList Procedures;
  const char* TraumaHrg;
  const char* DomTraumaProcedure;
  const char* GateField;
  const char* GatePos;
};

TEST(ApcTrauma, DominantTraumaProcedureAndSecondStage) {
  ApcTables tables;
  tables.List("MTPH", "W191", 1);
  tables.List("MTPH", "W461", 3);
  tables.List("MTPH", "W371", 3);
  tables.List("MTPH", "X621", -1);
  tables.List("TraumaSite", "Z941", 1);
  // The hemiarthroplasty row holds only when a site code follows it, so it
  // sees where the chosen procedure stands.
  tables.Line("NextIsSite", RuleType::NextDataItemInList, "Procedure", "TraumaSite");
  tables.Trigger("Core4", "ICD", "S720", "HT21B");
  tables.Trigger("Core4", "OPCS", "W461", "HT12A", "NextIsSite");
  tables.Trigger("Core4", "OPCS", "W371", "HT11A");
  APCProcessor mode;
  ASSERT_TRUE(mode.Prepare(tables.data));

  const std::vector<TraumaCase> cases = {
      {"no diagnosis: nothing written", {}, {"W461"}, "<absent>", "<absent>", "<absent>", "<absent>"},
      {"no trauma diagnosis", {"A419"}, {"W461"}, "<absent>", "<absent>", "Diagnosis", "0"},
      {"trauma diagnosis without procedures", {"S720"}, {}, "HT21B", "<absent>", "Diagnosis", "0"},
      {"highest rank, first of equals, at its own position", {"S720"}, {"W191", "W461", "Z941", "W371"},
       "HT12A", "W461", "Procedure", "1"},
      {"the earlier of two equal ranks", {"S720"}, {"W191", "W371", "W461", "Z941"}, "HT11A", "W371",
       "Procedure", "1"},
      {"second stage finds nothing: the diagnosis stage stands", {"S720"}, {"W461", "W191"}, "HT21B", "W461",
       "Procedure", "0"},
      {"a procedure without trauma triggers", {"S720"}, {"", "W191"}, "HT21B", "W191", "Procedure", "1"},
      {"a rank of -1 is never chosen", {"S720"}, {"X621"}, "HT21B", "<absent>", "Diagnosis", "0"},
  };
  for (const TraumaCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GroupingRecord record;
    record.Lists.Get("Diagnosis") = c.Diagnoses;
    record.Lists.Get("Procedure") = c.Procedures;
    mode.DeriveTraumaHrg(record);
    EXPECT_EQ(FieldOf(record, "TraumaHRG"), c.TraumaHrg);
    EXPECT_EQ(FieldOf(record, "DomTraumaProcedure"), c.DomTraumaProcedure);
    EXPECT_EQ(FieldOf(record, "GateTriggerField"), c.GateField);
    EXPECT_EQ(FieldOf(record, "GateTriggerPos"), c.GatePos);
  }
}

class ApcEpisodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mode.Prepare(tables.data)); }

  GroupingRecord GroupOne(GroupingRecord episode) {
    SpellData spell;
    FillSpell(spell, {std::move(episode)});
    EXPECT_TRUE(mode.Group(spell));
    return spell.Episodes.front();
  }

  ApcTables tables;
  APCProcessor mode;
};

TEST_F(ApcEpisodeTest, BlankIdIsReportedAndTheEpisodeIsStillValidated) {
  GroupingRecord episode = ValidEpisode({{"SEX", "7"}});
  GroupingRecord noId;
  episode.Fields.ForEach([&](const std::string& name, const std::string& value) {
    if (name != "Id") noId.Fields.Set(name, value);
  });
  noId.Lists = episode.Lists;
  EXPECT_FALSE(mode.PrepareEpisode(noId));
  EXPECT_THAT(ErrorsOf(noId), ElementsAre("Id:2:::0", "SEX:3:7::0"));
  EXPECT_FALSE(noId.Fields.Contains("Id"));
}

TEST_F(ApcEpisodeTest, BlankPrimaryDiagnosisLeavesTheCodesAsReceived) {
  GroupingRecord episode = ValidEpisode({}, {"", "a419"}, {"w371"});
  EXPECT_FALSE(mode.PrepareEpisode(episode));
  // The blank primary; then the field check reports the code it cannot find.
  EXPECT_THAT(ErrorsOf(episode), ElementsAre("Diagnosis:2::0:0", "Diagnosis:3:a419:1:0"));
  EXPECT_THAT(ListOf(episode, "Diagnosis"), ElementsAre("", "a419"));
  EXPECT_THAT(ListOf(episode, "Procedure"), ElementsAre("W371"));
}

TEST_F(ApcEpisodeTest, MissingListsAreCreatedAndCodesUpperCased) {
  GroupingRecord missing = ValidEpisode();
  GroupingRecord bare;
  missing.Fields.ForEach([&](const std::string& name, const std::string& value) { bare.Fields.Set(name, value); });
  EXPECT_FALSE(mode.PrepareEpisode(bare));
  EXPECT_THAT(ErrorsOf(bare), ElementsAre("Diagnosis:2::0:0"));
  EXPECT_TRUE(bare.Lists.Contains("Diagnosis"));
  EXPECT_TRUE(bare.Lists.Contains("Procedure"));

  GroupingRecord lower = ValidEpisode({}, {"a419", "j181"}, {"x621", "", "w371"});
  EXPECT_TRUE(mode.PrepareEpisode(lower));
  EXPECT_THAT(ListOf(lower, "Diagnosis"), ElementsAre("A419", "J181"));
  EXPECT_THAT(ListOf(lower, "Procedure"), ElementsAre("X621", "", "W371"));
}

TEST_F(ApcEpisodeTest, NeverPreparedModeLeavesTheEpisodeAlone) {
  APCProcessor unprepared;
  GroupingRecord episode = ValidEpisode({{"Id", ""}}, {"a419"});
  EXPECT_FALSE(unprepared.PrepareEpisode(episode));
  EXPECT_TRUE(episode.Errors.empty());
  EXPECT_THAT(ListOf(episode, "Diagnosis"), ElementsAre("a419"));
}

TEST_F(ApcEpisodeTest, InvalidDurationCountsAsZeroDays) {
  GroupingRecord episode = GroupOne(ValidEpisode({{"EpiDur", "x3"}, {"CLASSPAT", "2"}}));
  EXPECT_THAT(ErrorsOf(episode), ElementsAre("EpiDur:3:x3::0"));
  EXPECT_EQ(FieldOf(episode, "EpiDurV"), "F");
  EXPECT_EQ(FieldOf(episode, "EpiDurValue"), "0");
  EXPECT_EQ(FieldOf(episode, "EpiDur"), "0");
  EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
}

TEST_F(ApcEpisodeTest, RequestProcedureOldIsKept) {
  GroupingRecord episode = ValidEpisode({}, {"A419"}, {"W371"});
  episode.Lists.Get("ProcedureOld") = {"K634"};
  // A spell of one episode exchanges the two lists only when it groups.
  GroupingRecord grouped = GroupOne(std::move(episode));
  EXPECT_EQ(FieldOf(grouped, "HRG"), "UZ01Z");
  EXPECT_THAT(ListOf(grouped, "ProcedureOld"), ElementsAre("K634"));
}

TEST_F(ApcEpisodeTest, FailedEpisodeKeepsItsDerivedFields) {
  tables.List("ProcHier", "W371", 10);
  tables.Trigger("Core1", "OPCS", "W371", "HN12C");
  tables.Trigger("Core1", "ICD", "A419", "WJ06A");
  tables.Trigger("PBC1", "ICD", "A419", "03A1");
  tables.Trigger("Uassess", "OPCS", "X621", "VA01Z");
  ASSERT_TRUE(mode.Prepare(tables.data));

  GroupingRecord episode = GroupOne(ValidEpisode({{"ADMISORC", "77"}}, {"A419"}, {"X621", "W371"}));
  EXPECT_FALSE(episode.Success);
  EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOf(episode, "GroupingMethodFlag"), "U");
  EXPECT_EQ(FieldOf(episode, "ProcHRG"), "HN12C");
  EXPECT_EQ(FieldOf(episode, "DiagHRG"), "WJ06A");
  EXPECT_EQ(FieldOf(episode, "DGVP"), "W371");
  EXPECT_EQ(FieldOf(episode, "PBC"), "PBC03A1");
  EXPECT_THAT(ListOf(episode, "UnbundledHRG"), ElementsAre("VA01Z"));
}

TEST_F(ApcEpisodeTest, PbcFromThePrimaryDiagnosisUnlessGiven) {
  tables.Trigger("PBC1", "ICD", "J181", "04C1", "FALSE");
  tables.Trigger("PBC1", "ICD", "J181", "04B1");
  ASSERT_TRUE(mode.Prepare(tables.data));

  GroupingRecord matched = ValidEpisode({}, {"J181"});
  EXPECT_TRUE(mode.DerivePbc(matched));
  EXPECT_EQ(FieldOf(matched, "PBC"), "PBC04B1");

  GroupingRecord unmatched = ValidEpisode({}, {"A419"});
  EXPECT_TRUE(mode.DerivePbc(unmatched));
  EXPECT_EQ(FieldOf(unmatched, "PBC"), "PBC02U1");

  GroupingRecord none = ValidEpisode({}, {});
  EXPECT_FALSE(mode.DerivePbc(none));
  EXPECT_EQ(FieldOf(none, "PBC"), "PBC02U1");

  GroupingRecord given = ValidEpisode({{"PBC", "PBC09Z9"}}, {"J181"});
  mode.DerivePbc(given);
  EXPECT_EQ(FieldOf(given, "PBC"), "PBC09Z9");
}

}  // namespace
}  // namespace vn::apctest
