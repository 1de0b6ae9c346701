// Emergency medicine: the combination search over investigation and
// treatment pairs, the patient-group override and the outcome, over small
// tables built in memory.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/record.h"
#include "modes/em/emprocessor.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

// Combinations of these tests (investigation + treatment -> HRG):
//   01+01 VB04Z   01+02 VB04Y   02+01 VB04ZA   02+02 VB03Z (children only)
//   24+07 VB09Z   05+99 VB08Z   05+07 "VB\xC30Z"   05+01 VB99Z
// Patient groups: 10 -> VB01Z, 20 -> UZ01Z, 30 has no row.
class EmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.ValidationList("Invest", {"01", "02", "05", "24"});
    tables_.ValidationList("Treat", {"01", "02", "07", "99"});
    tables_.ValidationList("Age", {"7", "25"});
    tables_.ValidationList("AEPatGroup", {"10", "20", "30"});
    tables_.Qualifiers({}, {});
    tables_.Codes("ChildAges", {"7"});
    tables_.Rule("Always");  // no lines: always holds
    tables_.Rule("Child", {{RuleType::DataItemInList, "Age", "ChildAges"}});
    tables_.Trigger("EM", "Combination", "I 01+T 01", "Always", "VB04Z", "Always");
    tables_.Trigger("EM", "Combination", "I 01+T 02", "Always", "VB04Y", "Always");
    tables_.Trigger("EM", "Combination", "I 02+T 01", "Always", "VB04ZA", "Always");
    tables_.Trigger("EM", "Combination", "I 02+T 02", "Child", "VB03Z", "Always");
    tables_.Trigger("EM", "Combination", "I 24+T 07", "Always", "VB09Z", "Always");
    tables_.Trigger("EM", "Combination", "I 05+T 99", "Always", "VB08Z", "Always");
    tables_.Trigger("EM", "Combination", "I 05+T 07", "Always", "VB\xC3" "0Z", "Always");
    tables_.Trigger("EM", "Combination", "I 05+T 01", "Always", "VB99Z", "Always");
    tables_.Trigger("EM", "AEPatGroup", "10", "Always", "VB01Z", "Always");
    tables_.Trigger("EM", "AEPatGroup", "20", "Always", "UZ01Z", "Always");
  }

  static GroupingRecord& Attendance(SpellData& spell, TextList investigations, TextList treatments,
                                    std::string age = "25") {
    GroupingRecord& episode = spell.Episodes.emplace_back();  // callers adding several reserve room first
    episode.Fields.Set("Age", age);
    if (!investigations.empty()) episode.Lists.Get("Invest") = std::move(investigations);
    if (!treatments.empty()) episode.Lists.Get("Treat") = std::move(treatments);
    return episode;
  }

  fixture::TableBuilder tables_;
  EMProcessor mode_;
};

TEST_F(EmTest, PreparesPublishedFieldLists) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));  // a second preparation starts from empty
  EXPECT_EQ(mode_.InputEpisodeFields(), (FieldNameList{"Age", "AEPatGroup", "Invest", "Treat"}));
  EXPECT_EQ(mode_.OutputEpisodeFields(), (FieldNameList{"HRG"}));
  EXPECT_TRUE(mode_.InputSpellFields().empty());
  EXPECT_TRUE(mode_.OutputSpellFields().empty());
}

// Without a complete preparation there is no validator: the request is
// refused before its episodes are looked at, with no message of the mode's.
TEST_F(EmTest, UnpreparedModeRefusesTheRequest) {
  for (bool tried : {false, true}) {
    SCOPED_TRACE(tried ? "preparation failed" : "never prepared");
    EMProcessor mode;
    if (tried) {
      tables_.Data().Triggers["EM"].erase("AEPatGroup");
      EXPECT_FALSE(mode.Prepare(tables_.Data()));
      EXPECT_TRUE(mode.InputEpisodeFields().empty());
    }
    SpellData spell;  // no episodes: a prepared mode would call this a success
    EXPECT_FALSE(mode.Group(spell));
    EXPECT_FALSE(spell.Spell.Success);
    EXPECT_TRUE(spell.Spell.Errors.empty());
  }
}

TEST_F(EmTest, RequestWithoutAttendanceSucceeds) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  EXPECT_TRUE(mode_.Group(spell));
  EXPECT_TRUE(spell.Spell.Success);
}

struct CombinationCase {
  const char* name;
  TextList investigations;
  TextList treatments;
  std::string age;
  std::string patientGroup;  // empty: not sent
  std::string hrg;
  // Named, not dumped as bytes, in the test log.
  friend void PrintTo(const CombinationCase& c, std::ostream* out) { *out << c.name; }
};

class EmCombinationTest : public EmTest, public ::testing::WithParamInterface<CombinationCase> {};

TEST_P(EmCombinationTest, GroupsTheAttendance) {
  const CombinationCase& c = GetParam();
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, c.investigations, c.treatments, c.age);
  if (!c.patientGroup.empty()) episode.Fields.Set("AEPatGroup", c.patientGroup);
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(episode.Fields.ValueOr("HRG"), c.hrg);
  EXPECT_TRUE(episode.Errors.empty());
  const bool grouped = c.hrg != "UZ01Z";
  EXPECT_EQ(episode.Success, grouped);
  EXPECT_EQ(spell.Spell.Success, grouped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmCombinationTest,
    ::testing::Values(
        CombinationCase{"SmallerLastCharacterReplaces", {"01"}, {"01", "02"}, "25", "", "VB04Y"},
        CombinationCase{"SmallerLastCharacterKept", {"01"}, {"02", "01"}, "25", "", "VB04Y"},
        CombinationCase{"LongerWithSamePrefixDoesNotReplace", {"01", "02"}, {"01"}, "25", "", "VB04Z"},
        CombinationCase{"ShorterPrefixReplaces", {"02", "01"}, {"01"}, "25", "", "VB04Z"},
        // Bytes compare unsigned: 0xC3 sorts after every digit.
        CombinationCase{"HighByteSortsLast", {"05"}, {"07", "01"}, "25", "", "VB99Z"},
        CombinationCase{"HighByteDoesNotReplace", {"05"}, {"01", "07"}, "25", "", "VB99Z"},
        CombinationCase{"RuleHolds", {"02"}, {"02"}, "7", "", "VB03Z"},
        CombinationCase{"NoCombinationHolds", {"02"}, {"02"}, "25", "", "UZ01Z"},
        CombinationCase{"OnlyTreatmentAssumesInvestigation24", {}, {"07"}, "25", "", "VB09Z"},
        CombinationCase{"OnlyInvestigationAssumesTreatment99", {"05"}, {}, "25", "", "VB08Z"},
        CombinationCase{"PatientGroupReplaces", {"01"}, {"01"}, "25", "10", "VB01Z"},
        CombinationCase{"PatientGroupUz01zIgnored", {"01"}, {"01"}, "25", "20", "VB04Z"},
        CombinationCase{"PatientGroupWithoutRow", {"01"}, {"01"}, "25", "30", "VB04Z"},
        CombinationCase{"PatientGroupNeedsACombination", {"02"}, {"02"}, "25", "10", "UZ01Z"}),
    [](const ::testing::TestParamInfo<CombinationCase>& info) { return std::string(info.param.name); });

TEST_F(EmTest, AssumedCodesAreWrittenToTheLists) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  spell.Episodes.reserve(2);
  GroupingRecord& treatmentOnly = Attendance(spell, {}, {"07"});
  GroupingRecord& investigationOnly = Attendance(spell, {"05"}, {});
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(*treatmentOnly.Lists.Find("Invest"), TextList{"24"});
  EXPECT_EQ(*investigationOnly.Lists.Find("Treat"), TextList{"99"});
  EXPECT_TRUE(spell.Spell.Success);
}

TEST_F(EmTest, AttendanceWithoutCodesIsBlank) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, {}, {});
  episode.Fields.Set("AEPatGroup", "10");
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(episode.Fields.ValueOr("HRG"), "UZ01Z");
  ASSERT_EQ(episode.Errors.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(episode.Errors[i].Field, i == 0 ? "Invest" : "Treat");
    EXPECT_EQ(episode.Errors[i].Value, "");
    EXPECT_EQ(episode.Errors[i].Index, "0");
    EXPECT_EQ(episode.Errors[i].MessageId, kMsgIsBlank);
    EXPECT_EQ(episode.Errors[i].SectionId, kSectionEpisode);
  }
  EXPECT_FALSE(episode.Success);
  EXPECT_FALSE(spell.Spell.Success);
}

// An invalid code stops the searches, even where a combination would hold.
TEST_F(EmTest, InvalidAttendanceSkipsTheSearch) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  GroupingRecord& episode = Attendance(spell, {"01", "09"}, {"01"});
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(episode.Fields.ValueOr("HRG"), "UZ01Z");
  ASSERT_EQ(episode.Errors.size(), 1u);
  EXPECT_EQ(episode.Errors[0].Field, "Invest");
  EXPECT_EQ(episode.Errors[0].Value, "09");
  EXPECT_EQ(episode.Errors[0].Index, "1");
  EXPECT_EQ(episode.Errors[0].MessageId, kMsgIsInvalid);
  EXPECT_FALSE(spell.Spell.Success);
}

// An "HRG" sent with the request takes part in the comparison: a matched
// combination replaces it only when it sorts before it, and with no match
// it stays.
TEST_F(EmTest, HrgSentWithTheRequestTakesPartInTheComparison) {
  ASSERT_TRUE(mode_.Prepare(tables_.Data()));
  SpellData spell;
  spell.Episodes.reserve(3);
  GroupingRecord& kept = Attendance(spell, {"01"}, {"01"});
  kept.Fields.Set("HRG", "AA00A");
  GroupingRecord& replaced = Attendance(spell, {"01"}, {"01"});
  replaced.Fields.Set("HRG", "ZZ99Z");
  GroupingRecord& unmatched = Attendance(spell, {"02"}, {"02"});
  unmatched.Fields.Set("HRG", "AA00A");
  ASSERT_TRUE(mode_.Group(spell));
  EXPECT_EQ(kept.Fields.ValueOr("HRG"), "AA00A");
  EXPECT_EQ(replaced.Fields.ValueOr("HRG"), "VB04Z");
  EXPECT_EQ(unmatched.Fields.ValueOr("HRG"), "AA00A");
  EXPECT_TRUE(unmatched.Success);
}

}  // namespace
}  // namespace vn
