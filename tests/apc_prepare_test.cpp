// Preparation of the admitted-care mode: the published field lists, the
// all-or-nothing binding order, and a repeated preparation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/apc_fixture.h"

namespace vn::apctest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ApcPrepare, PublishesTheFieldLists) {
  ApcTables tables;
  APCProcessor mode;
  ASSERT_TRUE(mode.Prepare(tables.data));
  EXPECT_STREQ(mode.Name(), "APC");
  EXPECT_STREQ(mode.Description(), "Admitted Patient Care (APC)");
  EXPECT_EQ(mode.MaxEpisodes(), 87);
  EXPECT_FALSE(mode.HideSpellOutput());
  EXPECT_THAT(mode.InputEpisodeFields(),
              ElementsAre("PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH", "DISDEST", "DISMETH",
                          "EpiDur", "MAINSPEF", "NEOCARE", "TRETSPEF", "Diagnosis", "Procedure",
                          "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"));
  EXPECT_THAT(mode.OutputSpellFields(),
              ElementsAre("HRG", "GroupingMethodFlag", "DGVP", "PDiag", "SDiag", "EpiCount", "EpiDur",
                          "CRITICALCAREDAYS", "PBC", "UnbundledHRG", "SpellSSC", "BP"));
  EXPECT_THAT(mode.OutputEpisodeFields(), ElementsAre("HRG", "GroupingMethodFlag", "DGVP", "PBC", "EpiDur",
                                                      "SpellReportFlag", "UnbundledHRG", "SSC"));
  EXPECT_THAT(mode.InputSpellFields(), IsEmpty());
  EXPECT_EQ(mode.EpisodeChecks()->Checks().size(), 18u);

  // A second preparation rebuilds the lists rather than adding to them.
  ASSERT_TRUE(mode.Prepare(tables.data));
  EXPECT_EQ(mode.InputEpisodeFields().size(), 17u);
  EXPECT_EQ(mode.EpisodeChecks()->Checks().size(), 18u);
}

struct MissingCase {
  const char* Name;
  std::function<void(ReferenceData&)> Remove;
};

TEST(ApcPrepare, AnyMissingNameFailsAndLeavesTheFieldListsEmpty) {
  const std::vector<MissingCase> cases = {
      {"qualifier list", [](ReferenceData& d) { d.Lists.erase("Site"); }},
      {"unbundling set", [](ReferenceData& d) { d.Triggers.erase("UChem2"); }},
      {"SPC set", [](ReferenceData& d) { d.Triggers.erase("USPC3"); }},
      {"burns value", [](ReferenceData& d) { d.Triggers["Core7"]["Default"].erase("0"); }},
      {"trauma procedures", [](ReferenceData& d) { d.Triggers["Core4"].erase("OPCS"); }},
      {"procedure hierarchy", [](ReferenceData& d) { d.Lists.erase("ProcHier"); }},
      {"core triggers", [](ReferenceData& d) { d.Triggers.erase("Core1"); }},
      {"global exception", [](ReferenceData& d) { d.Triggers.erase("Core5"); }},
      {"PBC", [](ReferenceData& d) { d.Triggers.erase("PBC1"); }},
      {"spell hierarchy list", [](ReferenceData& d) { d.Lists.erase("PNCO"); }},
      {"ABP1", [](ReferenceData& d) { d.Triggers.erase("ABP1"); }},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ApcTables tables;
    c.Remove(tables.data);
    APCProcessor mode;
    EXPECT_FALSE(mode.Prepare(tables.data));
    EXPECT_THAT(mode.InputEpisodeFields(), IsEmpty());
    EXPECT_THAT(mode.OutputSpellFields(), IsEmpty());
    EXPECT_THAT(mode.OutputEpisodeFields(), IsEmpty());
  }
}

TEST(ApcPrepare, BindingsAfterTheFirstFailureStayUnbound) {
  // Exceptions and spell PBC values are bound after the procedure triggers
  // and after "ABP1"; episode PBC values before "ABP1".
  auto group = [](ApcTables& tables, const std::function<void(ReferenceData&)>& remove, bool prepared) {
    tables.Trigger("Core5", "Default", "0", "WD11Z");
    tables.Trigger("PBC1", "ICD", "A419", "03A1");
    remove(tables.data);
    APCProcessor mode;
    EXPECT_EQ(mode.Prepare(tables.data), prepared);
    auto spell = std::make_unique<SpellData>();
    FillSpell(*spell, {ValidEpisode({{"Id", "01"}}), ValidEpisode({{"Id", "02"}})});
    EXPECT_TRUE(mode.Group(*spell));
    return spell;
  };
  {
    ApcTables tables;
    auto spell = group(tables, [](ReferenceData&) {}, true);
    EXPECT_EQ(FieldOf(spell->Episodes[0], "ExceptHRG"), "WD11Z");
    EXPECT_EQ(FieldOf(spell->Spell, "PBC"), "PBC03A1");
  }
  {
    ApcTables tables;
    auto spell = group(tables, [](ReferenceData& d) { d.Triggers.erase("Core1"); }, false);
    EXPECT_EQ(FieldOf(spell->Episodes[0], "ExceptHRG"), "<absent>");
    EXPECT_EQ(FieldOf(spell->Episodes[0], "HRG"), "UZ01Z");
  }
  {
    ApcTables tables;
    auto spell = group(tables, [](ReferenceData& d) { d.Triggers.erase("ABP1"); }, false);
    EXPECT_EQ(FieldOf(spell->Episodes[0], "PBC"), "PBC03A1");
    EXPECT_EQ(FieldOf(spell->Spell, "PBC"), "PBC02U1");
  }
}

TEST(ApcPrepare, FailedRepeatForgetsTheEarlierTables) {
  APCProcessor mode;
  {
    ApcTables first;
    first.Trigger("Core1", "ICD", "A419", "WJ06A");
    ASSERT_TRUE(mode.Prepare(first.data));
  }
  ApcTables second;
  second.Trigger("Core1", "ICD", "A419", "WJ06A");
  second.data.Lists.erase("Approach");
  EXPECT_FALSE(mode.Prepare(second.data));
  EXPECT_THAT(mode.OutputEpisodeFields(), IsEmpty());

  SpellData spell;
  FillSpell(spell, {ValidEpisode()});
  EXPECT_TRUE(mode.Group(spell));
  const GroupingRecord& episode = spell.Episodes.front();
  EXPECT_EQ(FieldOf(episode, "DiagHRG"), "<absent>");
  EXPECT_EQ(FieldOf(episode, "HRG"), "UZ01Z");
  EXPECT_EQ(FieldOf(episode, "PBC"), "PBC02U1");
}

TEST(ApcPrepare, CheckWithoutItsValidationListIsLeftOut) {
  for (bool withList : {true, false}) {
    ApcTables tables;
    if (!withList) tables.data.ValidationLists.erase("NEOCARE");
    APCProcessor mode;
    EXPECT_TRUE(mode.Prepare(tables.data));
    GroupingRecord episode = ValidEpisode({{"NEOCARE", "7"}});
    EXPECT_EQ(mode.PrepareEpisode(episode), !withList);
    EXPECT_EQ(episode.Errors.size(), withList ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vn::apctest
