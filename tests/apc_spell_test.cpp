// Admitted-care spells: one episode, several and none; the combined
// procedure and diagnosis lists, the dominant episode, summed days, the
// spell attributes and the whole-spell checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/apc_fixture.h"

namespace vn::apctest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ApcSpellTest : public ::testing::Test {
 protected:
  void Prepare() { ASSERT_TRUE(mode.Prepare(tables.data)); }

  ApcTables tables;
  APCProcessor mode;
  SpellData spell;
};

TEST_F(ApcSpellTest, OneEpisodeSpellTakesItsOutputsFromTheEpisode) {
  tables.Trigger("Core1", "ICD", "A419", "WJ06A");
  Prepare();
  GroupingRecord episode = ValidEpisode({{"Age", "17"}, {"ADMIMETH", "21"}}, {"a419", "j181", "i219"}, {"W371"});
  episode.Lists.Get("SSC") = {"22"};
  FillSpell(spell, {std::move(episode)});
  ASSERT_TRUE(mode.Group(spell));

  const GroupingRecord& e = spell.Episodes.front();
  EXPECT_EQ(spell.SpellOutput, &e);
  EXPECT_TRUE(spell.Spell.Success);
  EXPECT_TRUE(e.Success);
  EXPECT_EQ(FieldOf(e, "HRG"), "WJ06A");
  EXPECT_EQ(FieldOf(e, "GroupingMethodFlag"), "D");
  EXPECT_EQ(FieldOf(e, "SpellReportFlag"), "1");
  EXPECT_EQ(FieldOf(e, "EpiCount"), "1");
  EXPECT_EQ(FieldOf(e, "CRITICALCAREDAYS"), "0");
  EXPECT_EQ(FieldOf(e, "PDiag"), "A419");
  EXPECT_EQ(FieldOf(e, "SDiag"), "J181");
  EXPECT_THAT(ListOf(e, "SpellSSC"), ElementsAre("22"));
  EXPECT_EQ(FieldOf(e, "PSSAge"), "17");
  EXPECT_EQ(FieldOf(e, "AgeType"), "Child");
  EXPECT_EQ(FieldOf(e, "AdmiType"), "NON");
  EXPECT_EQ(FieldOf(e, "AdmiTypeNE"), "EMR");
  EXPECT_EQ(FieldOf(e, "SpellReportingEpiDur"), "3");
  EXPECT_EQ(FieldOf(e, "SpellEpiDurValue"), "3");
}

TEST_F(ApcSpellTest, OneEpisodeSpellWithoutIdFailsItsValidEpisode) {
  tables.Trigger("Core1", "ICD", "A419", "WJ06A");
  tables.Trigger("Uassess", "OPCS", "W371", "VA01Z");
  Prepare();
  FillSpell(spell, {ValidEpisode({}, {"A419"}, {"W371"})}, nullptr);
  ASSERT_TRUE(mode.Group(spell));

  const GroupingRecord& e = spell.Episodes.front();
  EXPECT_THAT(ErrorsOf(spell.Spell), ElementsAre("Id:2:::1"));
  EXPECT_THAT(ErrorsOf(e), IsEmpty());
  EXPECT_EQ(FieldOf(e, "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOf(e, "GroupingMethodFlag"), "U");
  EXPECT_FALSE(e.Success);
  EXPECT_FALSE(spell.Spell.Success);
  // The episode had grouped when the spell outputs were taken, so the
  // procedures were exchanged before the spell rule failed it.
  EXPECT_THAT(ListOf(e, "SpellSSC"), IsEmpty());
  EXPECT_THAT(ListOf(e, "Procedure"), ElementsAre("W371"));
  EXPECT_THAT(ListOf(e, "ProcedureOld"), ElementsAre(""));
}

TEST_F(ApcSpellTest, ZeroEpisodeSpell) {
  Prepare();
  FillSpell(spell, {});
  EXPECT_TRUE(mode.Group(spell));
  EXPECT_EQ(spell.SpellOutput, &spell.Spell);
  EXPECT_THAT(ErrorsOf(spell.Spell), ElementsAre("SPELL:1:Zero episode spell::0"));
  EXPECT_EQ(FieldOf(spell.Spell, "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOf(spell.Spell, "GroupingMethodFlag"), "U");
  EXPECT_EQ(FieldOf(spell.Spell, "PBC"), "PBC02U1");
  EXPECT_EQ(FieldOf(spell.Spell, "EpiCount"), "0");
  EXPECT_FALSE(spell.Spell.Success);
}

TEST_F(ApcSpellTest, CombinedProcedureListWithGapsAndEpisodeMarks) {
  Prepare();
  FillSpell(spell, {ValidEpisode({{"Id", "01"}}, {"A419"}, {"W371", "", "", "W381"}),
                    ValidEpisode({{"Id", "02"}}, {"A419"}, {"K634", ""})});
  spell.Spell.Lists.Get("Procedure") = {"H011"};  // not foreseen in a request: discarded
  ASSERT_TRUE(mode.Group(spell));

  // No HRG is found here, so the lists are not exchanged.
  EXPECT_EQ(FieldOf(spell.Spell, "HRG"), "UZ01Z");
  EXPECT_THAT(ListOf(spell.Spell, "Procedure"), ElementsAre("W371", "", "W381", "|", "K634"));
  GroupingRecord* first = &spell.Episodes[0];
  GroupingRecord* second = &spell.Episodes[1];
  EXPECT_THAT(spell.EpisodeRefs, ElementsAre(first, first, first, first, second));
  EXPECT_THAT(ListOf(spell.Spell, "ProcedureOld"), ElementsAre("W371", "", "", "W381", "K634", ""));
  EXPECT_EQ(FieldOf(spell.Spell, "EpiCount"), "2");
  EXPECT_THAT(ListOf(spell.Spell, "UnbundledHRG"), IsEmpty());
}

struct DominantCase {
  const char* Name;
  std::vector<std::pair<TextList, TextList>> Episodes;  // diagnoses, procedures
  std::size_t Dominant;
  TextList Diagnosis;
};

TEST_F(ApcSpellTest, DominantEpisodePrecedence) {
  tables.List("ProcHier", "W371", 5);
  tables.List("ProcHier", "W381", 2);
  tables.List("DiagHier", "A419", 1);
  tables.List("DiagHier", "J181", 5);
  tables.List("DiagHier", "I219", 5);
  tables.Trigger("Core4", "ICD", "S720", "HT11A");
  tables.Valid("ICD", {"R69X"});
  Prepare();
  const char* specialties[] = {"100", "300", "320"};
  const std::vector<DominantCase> cases = {
      {"a trauma first episode leads", {{{"S720"}, {}}, {{"J181"}, {"W371"}}}, 0, {"S720", "J181"}},
      {"a procedure ranked above 2 leads", {{{"J181"}, {}}, {{"A419"}, {"W371"}}}, 1, {"A419", "J181"}},
      {"then the highest primary diagnosis, first on ties",
       {{{"A419"}, {"W381"}}, {{"J181"}, {}}, {{"I219"}, {}}}, 1, {"J181", "A419", "I219"}},
      {"otherwise the first episode", {{{"R69X"}, {}}, {{"A410"}, {}}}, 0, {"R69X", "A410"}},
  };
  for (const DominantCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SpellData request;
    std::vector<GroupingRecord> episodes;
    for (std::size_t i = 0; i < c.Episodes.size(); ++i) {
      const std::string id = "0" + std::to_string(i + 1);
      episodes.push_back(ValidEpisode({{"Id", id.c_str()}, {"TRETSPEF", specialties[i]}}, c.Episodes[i].first,
                                      c.Episodes[i].second));
    }
    FillSpell(request, std::move(episodes));
    ASSERT_TRUE(mode.Group(request));
    for (std::size_t i = 0; i < request.Episodes.size(); ++i) {
      EXPECT_EQ(FieldOf(request.Episodes[i], "SpellReportFlag"), i == c.Dominant ? "1" : "0") << i;
    }
    EXPECT_EQ(FieldOf(request.Spell, "TRETSPEF"), specialties[c.Dominant]);
    EXPECT_EQ(FieldOf(request.Spell, "PDiag"), c.Diagnosis.front());
    EXPECT_EQ(ListOf(request.Spell, "Diagnosis"), c.Diagnosis);
  }
}

TEST_F(ApcSpellTest, CopiedFieldsComeFromFirstDominantAndLastEpisodes) {
  tables.List("DiagHier", "J181", 5);
  Prepare();
  FillSpell(spell, {ValidEpisode({{"Id", "01"}, {"ADMIMETH", "21"}, {"SEX", "1"}, {"DISDEST", "19"}}, {"A419"}),
                    ValidEpisode({{"Id", "02"}, {"ADMIMETH", "22"}, {"SEX", "2"}, {"DISDEST", "19"},
                                  {"TRETSPEF", "320"}}, {"J181", "A410"}),
                    ValidEpisode({{"Id", "03"}, {"ADMIMETH", "22"}, {"SEX", "2"}, {"DISDEST", "54"}}, {"A410"})});
  ASSERT_TRUE(mode.Group(spell));
  const GroupingRecord& s = spell.Spell;
  EXPECT_EQ(FieldOf(s, "SEX"), "2");
  EXPECT_EQ(FieldOf(s, "TRETSPEF"), "320");
  EXPECT_EQ(FieldOf(s, "SDiag"), "A410");
  EXPECT_EQ(FieldOf(s, "ADMIMETH"), "21");
  EXPECT_EQ(FieldOf(s, "DISDEST"), "54");
  EXPECT_EQ(FieldOf(s, "NEOCARE"), "");  // the dominant episode has none
  // The spell differs in "SEX" and "ADMIMETH": one error each, and the
  // spell fails while its episodes do not.
  EXPECT_THAT(ErrorsOf(s), ElementsAre("SEX:10:::0", "ADMIMETH:10:::0"));
  EXPECT_EQ(FieldOf(s, "HRG"), "UZ01Z");
  EXPECT_FALSE(s.Success);
}

TEST_F(ApcSpellTest, InconsistentSpellKeepsTheEpisodesHrgs) {
  tables.Trigger("Core1", "ICD", "A419", "WJ06A");
  Prepare();
  FillSpell(spell, {ValidEpisode({{"Id", "01"}, {"SEX", "1"}}), ValidEpisode({{"Id", "02"}, {"SEX", "2"}})});
  ASSERT_TRUE(mode.Group(spell));
  EXPECT_THAT(ErrorsOf(spell.Spell), ElementsAre("SEX:10:::0"));
  EXPECT_EQ(FieldOf(spell.Spell, "HRG"), "UZ01Z");
  for (const GroupingRecord& episode : spell.Episodes) {
    EXPECT_TRUE(episode.Success);
    EXPECT_EQ(FieldOf(episode, "HRG"), "WJ06A");
  }
}

TEST_F(ApcSpellTest, DiagnosisListCleaning) {
  tables.List("PNCO", "N390", 1);
  tables.List("PNCO", "Z515", 1);
  Prepare();
  const std::vector<std::pair<std::vector<TextList>, TextList>> cases = {
      {{{"A419", "N390"}, {"A410", "Z515"}}, {"A419", "N390", "A410", "Z515"}},  // every episode has one
      {{{"A419", "N390"}, {"A410"}}, {"A419", "", "A410"}},
      {{{"N390", "A419"}, {"A410"}}, {"", "A419", "A410"}},  // the leading entry too
      {{{"A419", "J181"}, {"A419", "J181"}}, {"A419", "J181", "", "J181"}},
      {{{}, {"A410"}}, {"", "A410"}},
  };
  for (const auto& [diagnoses, expected] : cases) {
    SpellData request;
    std::vector<GroupingRecord> episodes;
    for (std::size_t i = 0; i < diagnoses.size(); ++i) {
      const std::string id = "0" + std::to_string(i + 1);
      episodes.push_back(ValidEpisode({{"Id", id.c_str()}}, diagnoses[i]));
    }
    FillSpell(request, std::move(episodes));
    ASSERT_TRUE(mode.Group(request));
    EXPECT_EQ(ListOf(request.Spell, "Diagnosis"), expected) << ::testing::PrintToString(diagnoses);
  }
}

TEST_F(ApcSpellTest, SummedDaysAndReportingDuration) {
  Prepare();
  for (const char* patientClass : {"1", "2"}) {
    SpellData request;
    FillSpell(request, {ValidEpisode({{"Id", "01"}, {"EpiDur", "0"}, {"CLASSPAT", patientClass}}),
                        ValidEpisode({{"Id", "02"}, {"EpiDur", "2"}, {"CRITICALCAREDAYS", "2"},
                                      {"CLASSPAT", patientClass}})});
    ASSERT_TRUE(mode.Group(request));
    EXPECT_EQ(FieldOf(request.Spell, "EpiDur"), "0");
    EXPECT_EQ(FieldOf(request.Spell, "SpellEpiDurValue"), "2");
    EXPECT_EQ(FieldOf(request.Spell, "CRITICALCAREDAYS"), "2");
    EXPECT_EQ(FieldOf(request.Spell, "SpellReportingEpiDur"), patientClass == std::string("1") ? "1" : "0");
  }
}

TEST_F(ApcSpellTest, SpellLevelCodingErrorsAreLeftToTheEpisodes) {
  tables.List("BurnCodes", "T311", 1);
  tables.Line("PrimaryBurn", RuleType::DataItemInList, "Diagnosis", "BurnCodes", 1, 1);
  tables.Trigger("Core7", "Default", "0", "UZ01Z", "PrimaryBurn", "TRUE", "UZ15");
  tables.Trigger("Core1", "ICD", "T311", "UZ01Z", "TRUE", "TRUE", "UZ02");
  Prepare();
  FillSpell(spell, {ValidEpisode({{"Id", "01"}}, {"T311"}), ValidEpisode({{"Id", "02"}}, {"A419"})});
  ASSERT_TRUE(mode.Group(spell));
  EXPECT_THAT(ErrorsOf(spell.Episodes[0]), ElementsAre("Diagnosis:19:::0", "Diagnosis:5:T311:0:0"));
  // The burns error stays on the spell; the poorly coded diagnosis does not.
  EXPECT_THAT(ErrorsOf(spell.Spell), ElementsAre("Diagnosis:19:::0"));
  EXPECT_EQ(FieldOf(spell.Spell, "HRG"), "UZ01Z");
}

TEST_F(ApcSpellTest, ASpellCodingErrorThatNoEpisodeReportsStaysOnTheSpell) {
  // A419 conflicts with a secondary J181: in one spell of two episodes, the
  // one with A419 and the one with J181, only the spell's combined list
  // pairs them. Diagnosis conflicts with site is message 18.
  tables.List("Conflicting", "J181", 1);
  tables.Line("SecondaryJ181", RuleType::DataItemInList, "Diagnosis", "Conflicting", 2, 99);
  tables.Trigger("Core1", "ICD", "A419", "UZ01Z", "SecondaryJ181", "TRUE", "UZ04");
  Prepare();
  FillSpell(spell, {ValidEpisode({{"Id", "01"}}, {"A419"}), ValidEpisode({{"Id", "02"}}, {"J181"})});
  ASSERT_TRUE(mode.Group(spell));
  EXPECT_THAT(ErrorsOf(spell.Episodes[0]), IsEmpty());
  EXPECT_THAT(ErrorsOf(spell.Episodes[1]), IsEmpty());
  EXPECT_THAT(ErrorsOf(spell.Spell), ElementsAre("Diagnosis:18:A419:0:0"));
  EXPECT_EQ(FieldOf(spell.Spell, "HRG"), "UZ01Z");
  EXPECT_FALSE(spell.Spell.Success);
}

TEST_F(ApcSpellTest, AnEpisodeWithoutACandidateFailsAndSoDoesItsSpell) {
  // A419 groups; A410 has no trigger, so its episode gets no candidate and
  // ends UZ01Z with no error. It is a failed episode, and a spell with a
  // failed episode fails its checks: the spell ends UZ01Z too.
  tables.Trigger("Core1", "ICD", "A419", "WJ06A");
  Prepare();
  FillSpell(spell, {ValidEpisode({{"Id", "01"}}, {"A419"}), ValidEpisode({{"Id", "02"}}, {"A410"})});
  ASSERT_TRUE(mode.Group(spell));
  EXPECT_TRUE(spell.Episodes[0].Success);
  EXPECT_EQ(FieldOf(spell.Episodes[1], "HRG"), "UZ01Z");
  EXPECT_THAT(ErrorsOf(spell.Episodes[1]), IsEmpty());
  EXPECT_FALSE(spell.Episodes[1].Success);
  EXPECT_EQ(FieldOf(spell.Spell, "HRG"), "UZ01Z");
  EXPECT_FALSE(spell.Spell.Success);
}

TEST_F(ApcSpellTest, SpellTraumaOnlyWhenTheFirstEpisodeIsTrauma) {
  tables.Trigger("Core4", "ICD", "S720", "HT21B");
  tables.Trigger("Core1", "ICD", "S720", "HD39Z");
  tables.Trigger("Core1", "ICD", "A419", "WJ06A");
  tables.List("DiagHier", "S720", 5);
  tables.List("DiagHier", "A419", 1);
  Prepare();
  struct Case {
    TextList First, Second;
    const char* Hrg;
    const char* Flag;
    std::size_t Dominant;
  };
  // A later trauma episode leads the diagnoses, but the spell is grouped as
  // trauma only when its first episode is.
  const std::vector<Case> cases = {
      {{"A419"}, {"S720"}, "HD39Z", "D", 1},
      {{"S720"}, {"A419"}, "HT21B", "M", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hrg);
    SpellData request;
    FillSpell(request, {ValidEpisode({{"Id", "01"}}, c.First), ValidEpisode({{"Id", "02"}}, c.Second)});
    ASSERT_TRUE(mode.Group(request));
    EXPECT_THAT(ListOf(request.Spell, "Diagnosis"), ElementsAre("S720", "A419"));
    EXPECT_EQ(FieldOf(request.Spell, "HRG"), c.Hrg);
    EXPECT_EQ(FieldOf(request.Spell, "GroupingMethodFlag"), c.Flag);
    EXPECT_TRUE(request.Spell.Success);
    EXPECT_EQ(FieldOf(request.Episodes[c.Dominant], "SpellReportFlag"), "1");
  }
}

struct AttributeCase {
  std::vector<Field> Fields;
  const char* AgeType;
  const char* AdmiType;
  const char* AdmiTypeNE;
};

TEST(ApcSpellAttributes, AgeTypeAndAdmissionType) {
  const std::vector<AttributeCase> cases = {
      {{{"PSSAge", "18"}, {"PSSCLASSPAT", "1"}, {"ADMIMETH", "11"}}, "Child", "ELE", ""},
      {{{"PSSAge", "19"}, {"PSSCLASSPAT", "2"}, {"ADMIMETH", "12"}}, "Adult", "DAY", ""},
      {{{"PSSAge", " 7"}, {"PSSCLASSPAT", "3"}, {"ADMIMETH", "13"}}, "Child", "REG", ""},
      {{{"PSSAge", "abc"}, {"PSSCLASSPAT", "4"}, {"ADMIMETH", "11"}}, "", "REG", ""},
      {{{"PSSAge", "99999999999"}, {"PSSCLASSPAT", "5"}, {"ADMIMETH", "11"}}, "", "<absent>", ""},
      {{{"PSSCLASSPAT", "1"}, {"ADMIMETH", "21"}}, "<absent>", "NON", "EMR"},
      {{{"PSSAge", ""}, {"PSSCLASSPAT", "2"}, {"ADMIMETH", "2A"}}, "<absent>", "NON", ""},
      {{{"PSSAge", "40"}, {"PSSCLASSPAT", ""}, {"ADMIMETH", "21"}}, "Adult", "<absent>", "<absent>"},
      {{{"PSSAge", "40"}, {"PSSCLASSPAT", "1"}}, "Adult", "<absent>", "<absent>"},
  };
  for (const AttributeCase& c : cases) {
    GroupingRecord record;
    for (const Field& field : c.Fields) record.Fields.Set(field.first, field.second);
    APCProcessor::DeriveSpellAttributes(record);
    SCOPED_TRACE(::testing::PrintToString(c.Fields));
    EXPECT_EQ(FieldOf(record, "AgeType"), c.AgeType);
    EXPECT_EQ(FieldOf(record, "AdmiType"), c.AdmiType);
    EXPECT_EQ(FieldOf(record, "AdmiTypeNE"), c.AdmiTypeNE);
  }
}

// An episode with just what the whole-spell checks read.
// `omit` names a field left out.
GroupingRecord CheckedEpisode(const char* id, const char* age, const char* days = "3", const char* sex = "1",
                              std::string_view omit = {}) {
  GroupingRecord episode;
  for (const Field& field : std::initializer_list<Field>{
           {"SEX", sex}, {"CLASSPAT", "1"}, {"ADMIMETH", "21"}, {"ADMISORC", "19"}, {"EpiDurValue", days}}) {
    if (field.first != omit) episode.Fields.Set(field.first, field.second);
  }
  if (id != nullptr) episode.Fields.Set("Id", id);
  if (age != nullptr) episode.Fields.Set("Age", age);
  return episode;
}

struct ValidateCase {
  const char* Name;
  std::vector<GroupingRecord> Episodes;
  bool WithSpellId;
  std::vector<std::string> Errors;
};

TEST_F(ApcSpellTest, WholeSpellChecks) {
  Prepare();
  std::vector<ValidateCase> cases;
  cases.push_back({"consistent spell", {CheckedEpisode("01", "40"), CheckedEpisode("02", "40")}, true, {}});
  cases.push_back({"inconsistent sex reported once",
                   {CheckedEpisode("01", "40", "3", "1"), CheckedEpisode("02", "40", "3", "2"),
                    CheckedEpisode("03", "40", "3", "1")},
                   true,
                   {"SEX:10:::0"}});
  cases.push_back({"falling age reported once",
                   {CheckedEpisode("01", "40"), CheckedEpisode("02", "39"), CheckedEpisode("03", "38")},
                   true,
                   {"Age:9:::0"}});
  cases.push_back({"rise of two after 364 days", {CheckedEpisode("01", "40", "364"), CheckedEpisode("02", "42")},
                   true, {"Age:8:::0"}});
  cases.push_back({"rise of two after 365 days", {CheckedEpisode("01", "40", "365"), CheckedEpisode("02", "42")},
                   true, {}});
  cases.push_back({"rise of one within the year", {CheckedEpisode("01", "40", "0"), CheckedEpisode("02", "41")},
                   true, {}});
  cases.push_back({"repeated identifier reported once",
                   {CheckedEpisode("01", "40"), CheckedEpisode("02", "40"), CheckedEpisode("01", "40"),
                    CheckedEpisode("02", "40")},
                   true,
                   {"Id:6:::0"}});
  cases.push_back({"a field that neither episode has is inconsistent",
                   {CheckedEpisode("01", "40", "3", "1", "ADMISORC"), CheckedEpisode("02", "40", "3", "1", "ADMISORC")},
                   true,
                   {"ADMISORC:10:::0"}});
  cases.push_back({"identifiers compared only between identified neighbours",
                   {CheckedEpisode("01", "40"), CheckedEpisode(nullptr, "40"), CheckedEpisode("01", "40")},
                   true,
                   {}});
  std::vector<GroupingRecord> longSpell;
  for (int i = 1; i <= 20; ++i) longSpell.push_back(CheckedEpisode(std::to_string(i).c_str(), "40"));
  longSpell.push_back(CheckedEpisode("3", "40"));
  cases.push_back({"repeated identifier in a long spell", std::move(longSpell), true, {"Id:6:::0"}});
  cases.push_back({"missing age stops every later check",
                   {CheckedEpisode("01", "40"), CheckedEpisode("01", nullptr), CheckedEpisode("01", "30")},
                   false,
                   {"Age:1:Age must be present in every episode::0"}});
  cases.push_back({"spell without identifier", {CheckedEpisode("01", "40")}, false, {"Id:2:::1"}});
  std::vector<GroupingRecord> many;
  for (int i = 1; i <= 88; ++i) many.push_back(CheckedEpisode(std::to_string(i).c_str(), "40"));
  many[87].Fields.Set("SEX", "2");
  cases.push_back({"more than 87 episodes, later checks still run", std::move(many), true,
                   {":7:::0", "SEX:10:::0"}});

  for (ValidateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SpellData request;
    FillSpell(request, std::move(c.Episodes), c.WithSpellId ? "S1" : nullptr);
    EXPECT_EQ(mode.SpellChecks()->ValidateSpell(request), c.Errors.empty());
    EXPECT_EQ(ErrorsOf(request.Spell), c.Errors);
  }
}

}  // namespace
}  // namespace vn::apctest
