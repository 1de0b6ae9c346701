// National renal dataset: preparation of the virus indicators, the
// modality search with its "UZ14" error and the outcome, over small tables
// built in memory.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/record.h"
#include "modes/renal/renalprocessor.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

// Modalities of these tests: HD gives LD01A when the first virus indicator
// of "RenalBBV" is positive, LD02A when the second is, else LD03A; XX gives
// LD05A only when the first is positive; PD is a renal error (UZ14); TX an
// error HRG with another error code; ZZ has no row.
class NrdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.ValidationList("Age", {"25", "7"});
    tables_.ValidationList("RenalMod", {"HD", "PD", "TX", "XX", "ZZ"});
    tables_.ValidationList("RenalSite", {"H", "S"});
    tables_.ValidationList("RenalAccess", {"av"});
    tables_.ValidationList("RenalBBV", {"POS", "NEG", "UNK"});
    tables_.Qualifiers({}, {});
    tables_.Codes("Positive", {"POS"});
    tables_.Rule("Always");  // no lines: always holds
    tables_.Rule("FirstPositive", {{RuleType::DataItemInList, "RenalBBV", "Positive", 1, 1}});
    tables_.Rule("SecondPositive", {{RuleType::DataItemInList, "RenalBBV", "Positive", 2, 2}});
    tables_.Trigger("Renal", "RenalMod", "HD", "FirstPositive", "LD01A", "Always");
    tables_.Trigger("Renal", "RenalMod", "HD", "SecondPositive", "LD02A", "Always");
    tables_.Trigger("Renal", "RenalMod", "HD", "Always", "LD03A", "Always");
    tables_.Trigger("Renal", "RenalMod", "XX", "FirstPositive", "LD05A", "Always");
    tables_.Trigger("Renal", "RenalMod", "PD", "Always", "UZ01Z", "Always", "UZ14");
    tables_.Trigger("Renal", "RenalMod", "TX", "Always", "UZ01Z", "Always", "UZ99");
  }

  fixture::TableBuilder tables_;
  RenalProcessor mode_;
};

TEST_F(NrdTest, PreparesPublishedFieldLists) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));  // a second preparation starts from empty
  EXPECT_EQ(mode_.InputEpisodeFields(),
            (FieldNameList{"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"}));
  EXPECT_EQ(mode_.OutputEpisodeFields(), (FieldNameList{"HRG"}));
  EXPECT_TRUE(mode_.InputSpellFields().empty());
  EXPECT_TRUE(mode_.OutputSpellFields().empty());
}

TEST_F(NrdTest, UnpreparedModeRefusesTheRequest) {
  for (bool tried : {false, true}) {
    SCOPED_TRACE(tried ? "preparation failed" : "never prepared");
    RenalProcessor mode;
    if (tried) {
      tables_.Data().Triggers.erase("Renal");
      EXPECT_FALSE(mode.Prepare(tables_.Data()));
    }
    SpellData spell;
    spell.Episodes.emplace_back().Fields.Set("RenalMod", "HD");
    EXPECT_FALSE(mode.Group(spell));
    ASSERT_EQ(spell.Spell.Errors.size(), 1u);
    EXPECT_EQ(spell.Spell.Errors[0].Field, "PLUGIN");
    EXPECT_EQ(spell.Spell.Errors[0].Value, "Renal Processor has not been initalised");
    EXPECT_EQ(spell.Spell.Errors[0].MessageId, kMsgFreeText);
    EXPECT_FALSE(spell.Episodes[0].Fields.Contains("HRG"));
  }
}

TEST_F(NrdTest, RequestWithoutEpisodesIsHandledButUnsuccessful) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  spell.Spell.Success = true;
  EXPECT_TRUE(mode_.Group(spell));
  EXPECT_FALSE(spell.Spell.Success);
  EXPECT_TRUE(spell.Spell.Errors.empty());
}

struct ExpectedError {
  std::string field;
  std::string value;
  int32_t message;
};

struct RenalCase {
  const char* name;
  std::string modality;
  std::string site;
  std::optional<std::string> access;
  std::optional<std::string> hbv, hcv, hiv;
  std::optional<std::string> hrg;  // nullopt: no "HRG" written
  bool success;
  std::vector<ExpectedError> errors;
  // Named, not dumped as bytes, in the test log.
  friend void PrintTo(const RenalCase& c, std::ostream* out) { *out << c.name; }
};

class NrdCaseTest : public NrdTest, public ::testing::WithParamInterface<RenalCase> {};

TEST_P(NrdCaseTest, GroupsTheRecord) {
  const RenalCase& c = GetParam();
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  GroupingRecord& episode = spell.Episodes.emplace_back();
  episode.Fields.Set("Age", "25");
  episode.Fields.Set("RenalMod", c.modality);
  episode.Fields.Set("RenalSite", c.site);
  if (c.access) episode.Fields.Set("RenalAccess", *c.access);
  if (c.hbv) episode.Fields.Set("HBV", *c.hbv);
  if (c.hcv) episode.Fields.Set("HCV", *c.hcv);
  if (c.hiv) episode.Fields.Set("HIV", *c.hiv);
  ASSERT_TRUE(mode_.Group(spell));

  const std::string* hrg = episode.Fields.Find("HRG");
  EXPECT_EQ(hrg == nullptr ? std::nullopt : std::optional<std::string>(*hrg), c.hrg);
  EXPECT_EQ(episode.Success, c.success);
  EXPECT_EQ(spell.Spell.Success, c.success);
  ASSERT_EQ(episode.Errors.size(), c.errors.size());
  for (std::size_t i = 0; i < c.errors.size(); ++i) {
    EXPECT_EQ(episode.Errors[i].Field, c.errors[i].field);
    EXPECT_EQ(episode.Errors[i].Value, c.errors[i].value);
    EXPECT_EQ(episode.Errors[i].Index, "");
    EXPECT_EQ(episode.Errors[i].MessageId, c.errors[i].message);
  }
}

const std::string kPos = "POS", kNeg = "NEG";

INSTANTIATE_TEST_SUITE_P(
    Cases, NrdCaseTest,
    ::testing::Values(
        // "RenalBBV" lists HCV first, then HBV, then HIV.
        RenalCase{"HcvReadFirst", "HD", "H", "av", kNeg, "pos", kNeg, "LD01A", true, {}},
        RenalCase{"HbvReadSecond", "HD", "H", "av", "Pos", kNeg, kNeg, "LD02A", true, {}},
        RenalCase{"HivNotReadByTheseRules", "HD", "H", "av", kNeg, kNeg, kPos, "LD03A", true, {}},
        RenalCase{"IndicatorsMayBeAbsent", "HD", "S", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                  "LD03A", true, {}},
        RenalCase{"RenalError", "PD", "H", "av", kNeg, kNeg, kNeg, "UZ01Z", false,
                  {{"RenalMod", "PD", kMsgUZ14}}},
        RenalCase{"OtherErrorHrgChangesNothing", "TX", "H", "av", kNeg, kNeg, kNeg, std::nullopt, true, {}},
        RenalCase{"NoRuleHolds", "XX", "H", "av", kNeg, kNeg, kNeg, std::nullopt, true, {}},
        RenalCase{"ModalityWithoutRow", "ZZ", "H", "av", kNeg, kNeg, kNeg, std::nullopt, true, {}},
        // The matched HRG is taken only for a record that passed.
        RenalCase{"InvalidRecordMatchingAnOrdinaryRow", "HD", "Q", "av", kNeg, kNeg, kNeg, "UZ01Z", false,
                  {{"RenalSite", "Q", kMsgIsInvalid}}},
        // Virus indicators are upper-cased before validation, the access is not.
        RenalCase{"AccessKeepsItsCase", "HD", "H", "AV", kNeg, "unk", kNeg, "UZ01Z", false,
                  {{"RenalAccess", "AV", kMsgIsInvalid}}},
        // Checked in the order HCV, HBV, HIV.
        RenalCase{"IndicatorErrorsInCheckOrder", "HD", "H", "av", "BAD", "ILL", kNeg, "UZ01Z", false,
                  {{"HCV", "ILL", kMsgIsInvalid}, {"HBV", "BAD", kMsgIsInvalid}}}),
    [](const ::testing::TestParamInfo<RenalCase>& info) { return std::string(info.param.name); });

TEST_F(NrdTest, VirusIndicatorsAreAssembledInRuleOrder) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  GroupingRecord& episode = spell.Episodes.emplace_back();
  episode.Fields.Set("Age", "25");
  episode.Fields.Set("RenalMod", "ZZ");
  episode.Fields.Set("RenalSite", "S");
  episode.Fields.Set("HBV", "pos");
  episode.Fields.Set("HIV", "unk");
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(*episode.Lists.Find("RenalBBV"), (TextList{"", "POS", "UNK"}));
  EXPECT_EQ(episode.Fields.ValueOr("HBV"), "POS");
  EXPECT_EQ(episode.Fields.ValueOr("HIV"), "UNK");
  EXPECT_EQ(*episode.Fields.Find("RenalAccess"), "");
  EXPECT_TRUE(episode.Success);
}

}  // namespace
}  // namespace vn
