// Trigger search and the HRG derivations from the primary diagnosis and
// the dominant procedure.
#include "engine/triggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/ruleevaluator.h"
#include "tests/enginefixture.h"

namespace vn {
namespace {

using fixture::ListRecord;
using fixture::Record;

class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_.Qualifiers({"Y531"}, {"Z941"});
    tables_.Codes("Adult", {"19", "54"});
    tables_.Codes("Child", {"7"});
    tables_.Codes("Stent", {"K751"});
    tables_.Rule("Always", {{RuleType::True}});
    tables_.Rule("Never", {{RuleType::DataItemInList, "Age", "Child"}, {RuleType::DataItemInList, "Age", "Adult"}});
    tables_.Rule("IsAdult", {{RuleType::DataItemInList, "Age", "Adult"}});
    tables_.Rule("IsChild", {{RuleType::DataItemInList, "Age", "Child"}});
    tables_.Rule("HasStent", {{RuleType::DataItemInList, "Procedure", "Stent"}});
    ASSERT_TRUE(evaluator_.BindQualifierLists(tables_.Data()));
  }

  fixture::TableBuilder tables_;
  RuleEvaluator evaluator_;
};

TEST_F(TriggerTest, MatchTakesTheFirstEntryOfTheFirstGroupThatYieldsOne) {
  // Groups: IsAdult {Never -> EB01A}; IsChild {Always -> EB02A};
  // Always {Never -> EB03A, IsAdult -> EB04A, Always -> EB05A}.
  tables_.Trigger("Core1", "ICD", "I219", "Never", "EB01A", "IsAdult");
  tables_.Trigger("Core1", "ICD", "I219", "Always", "EB02A", "IsChild");
  tables_.Trigger("Core1", "ICD", "I219", "Never", "EB03A", "Always");
  tables_.Trigger("Core1", "ICD", "I219", "IsAdult", "EB04A", "Always");
  tables_.Trigger("Core1", "ICD", "I219", "Always", "EB05A", "Always");
  const TriggerList& list = *tables_.FindTriggerList("Core1", "ICD", "I219");
  ASSERT_EQ(list.size(), 3u);

  struct Case {
    const char* age;
    const char* expected;  // null: no match
  };
  for (const Case& c : std::vector<Case>{{"54", "EB04A"}, {"7", "EB02A"}, {"80", "EB05A"}}) {
    GroupingRecord record = Record({{"Age", c.age}});
    TriggerMatch match;
    ASSERT_TRUE(MatchTriggers(evaluator_, record, list, false, &match)) << c.age;
    EXPECT_EQ(match.Entry->Hrg, c.expected) << c.age;
    EXPECT_TRUE(std::find_if(match.Group->Entries.begin(), match.Group->Entries.end(),
                             [&](const TriggerEntry& e) { return &e == match.Entry; }) !=
                match.Group->Entries.end());
  }
}

TEST_F(TriggerTest, NoMatchClearsTheResult) {
  tables_.Trigger("Core1", "ICD", "I219", "IsAdult", "EB01A", "IsAdult");
  tables_.Trigger("Core1", "ICD", "I219", "Always", "EB02A", "Always");
  TriggerList list = *tables_.FindTriggerList("Core1", "ICD", "I219");
  list.back().Gate = nullptr;  // a missing gate rule never holds
  GroupingRecord record = Record({{"Age", "7"}});
  TriggerMatch match{&list.front(), &list.front().Entries.front()};
  EXPECT_FALSE(MatchTriggers(evaluator_, record, list, false, &match));
  EXPECT_EQ(match.Group, nullptr);
  EXPECT_EQ(match.Entry, nullptr);
  EXPECT_FALSE(MatchTriggers(evaluator_, record, TriggerList{}, false, &match));
}

TEST_F(TriggerTest, TheScreenPassesOverOnlyRulesThatCannotHold) {
  // Rows in order: BlankSex -> EB01A (a single item: the empty value is in
  // a list that holds the empty item); BurnThenAdult -> EB02A (the first
  // line may hold, the second decides); Burn -> EB03A (a blank code is in
  // no list, even one holding the empty item); Always -> EB04A.
  tables_.List("SexBlank", {{"", -1}, {"9", -1}});
  tables_.List("Burn", {{"", -1}, {"T202", -1}});
  tables_.Rule("BlankSex", {{RuleType::DataItemInList, "SEX", "SexBlank"}});
  tables_.Rule("BurnThenAdult", {{RuleType::DataItemInList, "Diagnosis", "Burn"}, {RuleType::DataItemInList, "Age", "Adult"}});
  tables_.Rule("Burn", {{RuleType::DataItemInList, "Diagnosis", "Burn"}});
  tables_.Trigger("Core7", "Default", "0", "BlankSex", "EB01A", "Always");
  tables_.Trigger("Core7", "Default", "0", "BurnThenAdult", "EB02A", "Always");
  tables_.Trigger("Core7", "Default", "0", "Burn", "EB03A", "Always");
  tables_.Trigger("Core7", "Default", "0", "Always", "EB04A", "Always");
  const TriggerList& list = *tables_.FindTriggerList("Core7", "Default", "0");
  TriggerScreen screen;
  screen.Build(&list);

  struct Case {
    const char* sex;  // null: no "SEX" field
    TextList diagnoses;
    const char* age;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"", {"A012"}, "54", "EB01A"},        // an empty value is a value of the list
      {nullptr, {"A012"}, "54", "EB04A"},   // an absent field is in no list
      {"1", {"A012", "T202"}, "54", "EB02A"},
      {"1", {"T202"}, "7", "EB03A"},        // the burn, but a child: the next row
      {"1", {"", "A012"}, "54", "EB04A"},   // a blank code matches no list
  };
  for (const Case& c : cases) {
    GroupingRecord record = Record({{"Age", c.age}}, {{"Diagnosis", c.diagnoses}});
    if (c.sex != nullptr) record.Fields.Set("SEX", c.sex);
    TriggerMatch match;
    ASSERT_TRUE(screen.Match(evaluator_, record, false, &match)) << c.expected;
    EXPECT_EQ(match.Entry->Hrg, c.expected);
  }
  // With the DGVP exclusion a procedure line reads "DGVP" (and so creates
  // it): the screen then searches without passing anything over.
  tables_.Trigger("Core7", "Default", "1", "HasStent", "EB05A", "Always");
  TriggerScreen procedures;
  procedures.Build(tables_.FindTriggerList("Core7", "Default", "1"));
  GroupingRecord record = ListRecord({{"Procedure", {"A012"}}});
  EXPECT_FALSE(procedures.Match(evaluator_, record, true, nullptr));
  EXPECT_TRUE(record.Fields.Contains("DGVP"));
}

TEST_F(TriggerTest, TheScreenLooksOnlyInsideTheWindows) {
  // Rows in order: the burn at no position (a window that misses every
  // list) -> EB11A; at the second -> EB12A; at the third or later -> EB13A;
  // a rule without lines, which holds -> EB14A.
  tables_.List("Burn", {{"T202", -1}});
  tables_.Rule("NoWindow", {{RuleType::DataItemInList, "Diagnosis", "Burn", 1, 0}});
  tables_.Rule("SecondBurn", {{RuleType::DataItemInList, "Diagnosis", "Burn", 2, 2}});
  tables_.Rule("LaterBurn", {{RuleType::DataItemInList, "Diagnosis", "Burn", 3, 99}});
  tables_.Rule("Empty");
  tables_.Trigger("Core7", "Default", "2", "NoWindow", "EB11A", "Always");
  tables_.Trigger("Core7", "Default", "2", "SecondBurn", "EB12A", "Always");
  tables_.Trigger("Core7", "Default", "2", "LaterBurn", "EB13A", "Always");
  tables_.Trigger("Core7", "Default", "2", "Empty", "EB14A", "Always");
  const TriggerList& list = *tables_.FindTriggerList("Core7", "Default", "2");
  TriggerScreen screen;
  screen.Build(&list);

  struct Case {
    TextList diagnoses;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{"T202"}, "EB14A"},
      {{"A012", "T202"}, "EB12A"},
      {{"T202", "T202"}, "EB12A"},
      {{"A012", "A013", "T202"}, "EB13A"},
      {{"A012", "", "T202"}, "EB13A"},
      {{"A012", "A013", "A014", "A015", "T202"}, "EB13A"},
      {{}, "EB14A"},
  };
  for (const Case& c : cases) {
    GroupingRecord record = ListRecord({{"Diagnosis", c.diagnoses}});
    TriggerMatch screened;
    ASSERT_TRUE(screen.Match(evaluator_, record, false, &screened)) << c.expected;
    EXPECT_EQ(screened.Entry->Hrg, c.expected);
    TriggerMatch walked;
    ASSERT_TRUE(MatchTriggers(evaluator_, record, list, false, &walked));
    EXPECT_EQ(screened.Entry, walked.Entry) << c.expected;
  }
}

TEST_F(TriggerTest, TheScreenStillRunsTheGatesItCannotPassOver) {
  // When no screened rule may hold, a search with only screened or True
  // gates finds nothing at once; one with a gate the screen cannot judge
  // still evaluates it, and so creates the empty fields that gate reads,
  // as the plain walk does.
  tables_.List("Burn", {{"T202", -1}});
  tables_.List("Extra", {{"A012", -1}});
  tables_.Rule("Burn", {{RuleType::DataItemInList, "Diagnosis", "Burn"}});
  tables_.Rule("AfterTrigger", {{RuleType::RelDataItemInList, "Diagnosis", "Extra"}});
  tables_.Trigger("Core7", "Default", "3", "Burn", "EB21A", "Always");
  tables_.Trigger("Core7", "Default", "3", "Burn", "EB22A", "IsChild");
  tables_.Trigger("Core7", "Default", "4", "Burn", "EB23A", "AfterTrigger");
  struct Case {
    const char* value;
    TextList diagnoses;
    const char* expected;  // null: no match
    bool readsTrigger;     // the search creates "GateTriggerField"
  };
  const std::vector<Case> cases = {
      {"3", {"A012"}, nullptr, false},
      {"3", {"T202"}, "EB21A", false},
      {"4", {"A012"}, nullptr, true},
      {"4", {"T202"}, nullptr, true},
  };
  for (const Case& c : cases) {
    const TriggerList& list = *tables_.FindTriggerList("Core7", "Default", c.value);
    TriggerScreen screen;
    screen.Build(&list);
    GroupingRecord screenedRecord = Record({{"Age", "54"}}, {{"Diagnosis", c.diagnoses}});
    GroupingRecord walkedRecord = screenedRecord;
    TriggerMatch screened;
    TriggerMatch walked;
    EXPECT_EQ(screen.Match(evaluator_, screenedRecord, false, &screened), c.expected != nullptr) << c.value;
    EXPECT_EQ(MatchTriggers(evaluator_, walkedRecord, list, false, &walked), c.expected != nullptr) << c.value;
    EXPECT_EQ(screened.Entry, walked.Entry) << c.value;
    if (c.expected != nullptr) EXPECT_EQ(screened.Entry->Hrg, c.expected);
    EXPECT_EQ(screenedRecord.Fields.Contains("GateTriggerField"), c.readsTrigger) << c.value;
    EXPECT_EQ(walkedRecord.Fields.Contains("GateTriggerField"), c.readsTrigger) << c.value;
  }
}

TEST_F(TriggerTest, TheIndexFindsWhatEachMapHolds) {
  // Three maps with codes in all, some and none of them: the blank code, a
  // code of 15 bytes (the longest held in a slot) and one of 16 (looked up
  // in the maps), codes that differ only in case or in a last byte.
  const std::string longest = "ABCDEFGHIJKLMNO";
  const std::string longer = "ABCDEFGHIJKLMNOP";
  for (const std::string& code : {std::string("I219"), std::string(""), longest, longer}) {
    tables_.Trigger("Core1", "ICD", code, "Always", "EB01A", "Always");
  }
  for (const std::string& code : {std::string("I219"), std::string("I21"), longer}) {
    tables_.Trigger("PBC1", "ICD", code, "Always", "01A", "Always");
  }
  tables_.Trigger("Core4", "ICD", "S720", "Always", "HT01A", "Always");
  tables_.Trigger("Core4", "ICD", "", "Always", "HT02A", "Always");
  const std::array<const TriggerMap*, 3> maps = {tables_.FindTriggerMap("Core1", "ICD"),
                                                 tables_.FindTriggerMap("PBC1", "ICD"),
                                                 tables_.FindTriggerMap("Core4", "ICD")};
  TriggerIndex index;
  EXPECT_FALSE(index.Built());
  index.Build(maps);
  ASSERT_TRUE(index.Built());

  struct Case {
    std::string code;
    std::array<bool, 3> held;  // by Core1, PBC1, Core4
  };
  const std::vector<Case> cases = {
      {"I219", {true, true, false}}, {"", {true, false, true}},      {longest, {true, false, false}},
      {longer, {true, true, false}}, {"I21", {false, true, false}},  {"S720", {false, false, true}},
      {"i219", {false, false, false}}, {"I218", {false, false, false}}, {"I2190", {false, false, false}},
      {"ABCDEFGHIJKLMNOQ", {false, false, false}},
  };
  for (const Case& c : cases) {
    const TriggerIndex::Lists found = index.Find(c.code);
    for (std::size_t m = 0; m < 3; ++m) {
      // The very list of the map, not a copy.
      EXPECT_EQ(found[m], FindTriggers(maps[m], c.code)) << '"' << c.code << "\" map " << m;
      EXPECT_EQ(found[m] != nullptr, c.held[m]) << '"' << c.code << "\" map " << m;
    }
  }
  EXPECT_EQ(index.Find("I219")[0]->front().Entries.front().Hrg, "EB01A");

  // A null map holds nothing; an index built again forgets the maps before.
  index.Build({maps[2], nullptr, maps[0]});
  EXPECT_EQ(index.Find("S720"), (TriggerIndex::Lists{FindTriggers(maps[2], "S720"), nullptr, nullptr}));
  EXPECT_EQ(index.Find("I21"), (TriggerIndex::Lists{}));
  EXPECT_EQ(index.Find(longer)[2], FindTriggers(maps[0], longer));
}

TEST_F(TriggerTest, GateAndEntryShareTheExcludeDgvpFlag) {
  // The only stent is the dominant procedure: with ExcludeDgvp it does not
  // count, for the gate as for the entry.
  tables_.Trigger("Core1", "OPCS", "K751", "Always", "EY01A", "HasStent");
  tables_.Trigger("Core1", "OPCS", "K751", "HasStent", "EY02A", "Always");
  const TriggerList& list = *tables_.FindTriggerList("Core1", "OPCS", "K751");
  GroupingRecord record = Record({{"DGVP", "K751"}}, {{"Procedure", {"K751"}}});
  TriggerMatch match;
  EXPECT_FALSE(MatchTriggers(evaluator_, record, list, true, &match));
  ASSERT_TRUE(MatchTriggers(evaluator_, record, list, false, &match));
  EXPECT_EQ(match.Entry->Hrg, "EY01A");
}

class DiagnosisHrgTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    tables_.Trigger("Core1", "ICD", "I219", "IsAdult", "EB10Z", "Always");
    triggers_.Make(&evaluator_, tables_.Data());
  }
  DiagnosisTriggers triggers_;
};

TEST_F(DiagnosisHrgTest, WritesTheHrgOfThePrimaryDiagnosis) {
  GroupingRecord episode = Record({{"Age", "54"}, {"GateTriggerPos", "3"}}, {{"Diagnosis", {"I219", "E119"}}});
  ASSERT_TRUE(DeriveDiagHrg(triggers_, episode));
  EXPECT_EQ(episode.Fields.ValueOr("DiagHRG"), "EB10Z");
  EXPECT_EQ(episode.Fields.ValueOr("GateTriggerPos"), "0");
  EXPECT_EQ(episode.Fields.ValueOr("GateTriggerField"), "Diagnosis");
  EXPECT_FALSE(episode.Fields.Contains("HRG_ERROR"));
  EXPECT_TRUE(episode.Errors.empty());
}

TEST_F(DiagnosisHrgTest, RunsWithoutAnHrgWhenNothingTriggers) {
  struct Case {
    const char* name;
    GroupingRecord episode;
  };
  const std::vector<Case> cases = {
      {"primary not in the triggers", Record({{"Age", "54"}}, {{"Diagnosis", {"E119", "I219"}}})},
      {"no entry holds", Record({{"Age", "7"}}, {{"Diagnosis", {"I219"}}})},
  };
  for (const Case& c : cases) {
    GroupingRecord episode = c.episode;
    EXPECT_TRUE(DeriveDiagHrg(triggers_, episode)) << c.name;
    EXPECT_FALSE(episode.Fields.Contains("DiagHRG")) << c.name;
    EXPECT_EQ(episode.Fields.ValueOr("GateTriggerField"), "Diagnosis") << c.name;
  }
}

TEST_F(DiagnosisHrgTest, FailsWithoutBindingOrDiagnoses) {
  GroupingRecord noList = Record({{"Age", "54"}});
  EXPECT_FALSE(DeriveDiagHrg(triggers_, noList));
  EXPECT_TRUE(noList.Lists.Contains("Diagnosis"));  // gained empty
  EXPECT_FALSE(noList.Fields.Contains("GateTriggerField"));

  GroupingRecord empty = ListRecord({{"Diagnosis", {}}});
  EXPECT_FALSE(DeriveDiagHrg(triggers_, empty));

  DiagnosisTriggers unbound;
  fixture::TableBuilder noCore1;
  EXPECT_FALSE(unbound.Make(&evaluator_, noCore1.Data()));
  GroupingRecord episode = Record({{"Age", "54"}}, {{"Diagnosis", {"I219"}}});
  EXPECT_FALSE(DeriveDiagHrg(unbound, episode));
  EXPECT_FALSE(episode.Fields.Contains("GateTriggerField"));
  EXPECT_FALSE(episode.Fields.Contains("DiagHRG"));
}

TEST_F(DiagnosisHrgTest, KeepsAnExistingDiagnosisHrg) {
  GroupingRecord episode = Record({{"Age", "54"}, {"DiagHRG", "EB99Z"}}, {{"Diagnosis", {"I219"}}});
  ASSERT_TRUE(DeriveDiagHrg(triggers_, episode));
  EXPECT_EQ(episode.Fields.ValueOr("DiagHRG"), "EB99Z");
}

TEST_F(DiagnosisHrgTest, ErrorHrgsReportByErrorCode) {
  struct Case {
    const char* hrg;
    const char* errorCode;
    int32_t message;  // kMsgNone: no error
    bool writesErrorCode;
  };
  const std::vector<Case> cases = {
      {"UZ01Z", "UZ01", kMsgUZ01, true}, {"UZ01Z", "UZ02", kMsgUZ02, true}, {"UZ01Z", "UZ03", kMsgUZ03, true},
      {"UZ01Z", "UZ04", kMsgUZ04, true}, {"UZ01Z", "UZ15", kMsgUZ15, true}, {"UZ01Z", "UZ07", kMsgNone, true},
      {"UZ01Z", "", kMsgNone, true},     {"EB10Z", "UZ01", kMsgNone, false},
  };
  for (const Case& c : cases) {
    fixture::TableBuilder tables;
    tables.Qualifiers({}, {});
    tables.Rule("Always", {{RuleType::True}});
    tables.Trigger("Core1", "ICD", "R69X", "Always", c.hrg, "Always", c.errorCode);
    DiagnosisTriggers triggers;
    ASSERT_TRUE(triggers.Make(&evaluator_, tables.Data()));
    GroupingRecord episode = Record({{"HRG_ERROR", "old"}}, {{"Diagnosis", {"R69X", "I219"}}});
    ASSERT_TRUE(DeriveDiagHrg(triggers, episode));
    EXPECT_EQ(episode.Fields.ValueOr("DiagHRG"), c.hrg);
    EXPECT_EQ(episode.Fields.ValueOr("HRG_ERROR"), c.writesErrorCode ? c.errorCode : "old") << c.errorCode;
    if (c.message == kMsgNone) {
      EXPECT_TRUE(episode.Errors.empty()) << c.hrg << " " << c.errorCode;
      continue;
    }
    ASSERT_EQ(episode.Errors.size(), 1u) << c.errorCode;
    const GroupingError& error = episode.Errors[0];
    EXPECT_EQ(error.Field, "Diagnosis");
    EXPECT_EQ(error.Value, "R69X");
    EXPECT_EQ(error.Index, "0");
    EXPECT_EQ(error.MessageId, c.message);
    EXPECT_EQ(error.SectionId, kSectionEpisode);
  }
}

class ProcedureHrgTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    tables_.List("ProcHier", {{"K401", 3}, {"K751", 5}, {"H011", 5}, {"T202", -1}, {"A012", 0}});
    tables_.Trigger("Core1", "OPCS", "K751", "Always", "EY40A", "Always");
    tables_.Trigger("Core1", "OPCS", "A012", "IsAdult", "AA99Z", "Always");
    ASSERT_TRUE(triggers_.Make(&evaluator_, tables_.Data()));
  }
  ProcedureTriggers triggers_;
};

TEST_F(ProcedureHrgTest, DominantProcedureIsTheFirstOfTheGreatestRank) {
  struct Case {
    TextList procedures;
    const char* dgvp;
    const char* position;
  };
  const std::vector<Case> cases = {
      {{"K401", "K751", "H011"}, "K751", "1"},
      {{"H011", "K751"}, "H011", "0"},
      {{"T202", "A012"}, "A012", "1"},           // rank 0 beats the -1 start, -1 never counts
      {{"", "K401", "X999"}, "K401", "1"},
  };
  for (const Case& c : cases) {
    GroupingRecord episode = Record({{"Age", "54"}}, {{"Procedure", c.procedures}});
    DeriveProcHrg(triggers_, episode);
    EXPECT_EQ(episode.Fields.ValueOr("DGVP"), c.dgvp) << ::testing::PrintToString(c.procedures);
    EXPECT_EQ(episode.Fields.ValueOr("GateTriggerPos"), c.position);
    EXPECT_EQ(episode.Fields.ValueOr("GateTriggerField"), "Procedure");
  }
}

TEST_F(ProcedureHrgTest, NoRankedProcedureWritesNothing) {
  GroupingRecord episode = Record({{"GateTriggerField", "Diagnosis"}, {"GateTriggerPos", "0"}},
                                  {{"Procedure", {"T202", "X999", ""}}});
  EXPECT_FALSE(DeriveProcHrg(triggers_, episode));
  EXPECT_FALSE(episode.Fields.Contains("DGVP"));
  EXPECT_EQ(episode.Fields.ValueOr("GateTriggerField"), "Diagnosis");
  EXPECT_EQ(episode.Fields.ValueOr("GateTriggerPos"), "0");

  GroupingRecord none;
  EXPECT_FALSE(DeriveProcHrg(triggers_, none));
  EXPECT_TRUE(none.Lists.Contains("Procedure"));
  EXPECT_TRUE(none.Fields.empty());
}

TEST_F(ProcedureHrgTest, FalseWithoutAnHrgButTheDominantProcedureStays) {
  struct Case {
    const char* name;
    TextList procedures;
    const char* age;
  };
  const std::vector<Case> cases = {
      {"dominant code not a trigger", {"K401"}, "54"},
      {"no trigger entry holds", {"A012"}, "7"},
  };
  for (const Case& c : cases) {
    GroupingRecord episode = Record({{"Age", c.age}, {"ProcHRG", "EY99Z"}}, {{"Procedure", c.procedures}});
    EXPECT_FALSE(DeriveProcHrg(triggers_, episode)) << c.name;
    EXPECT_EQ(episode.Fields.ValueOr("DGVP"), c.procedures[0]) << c.name;
    EXPECT_EQ(episode.Fields.ValueOr("ProcHRG"), "EY99Z") << c.name;
  }
}

TEST_F(ProcedureHrgTest, ReplacesTheProcedureHrgAndExcludesTheDominantCode) {
  // A rule on the stent list sees only stents other than the dominant one.
  tables_.Trigger("Core1", "OPCS", "H011", "HasStent", "FF10A", "Always");
  tables_.Trigger("Core1", "OPCS", "H011", "Always", "FF20A", "Always");
  GroupingRecord episode = Record({{"ProcHRG", "EY99Z"}}, {{"Procedure", {"H011", "K751"}}});
  ASSERT_TRUE(DeriveProcHrg(triggers_, episode));
  EXPECT_EQ(episode.Fields.ValueOr("ProcHRG"), "FF10A");

  // K752 is itself a stent: as the dominant code it does not count.
  tables_.List("ProcHier", {{"K752", 6}});
  tables_.List("Stent", {{"K752", -1}});
  tables_.Trigger("Core1", "OPCS", "K752", "HasStent", "EY41A", "Always");
  tables_.Trigger("Core1", "OPCS", "K752", "Always", "EY42A", "Always");
  struct Case {
    TextList procedures;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{{{"K752"}, "EY42A"}, {{"K752", "K751"}, "EY41A"}, {{"K752", "K752"}, "EY41A"}}) {
    GroupingRecord record = ListRecord({{"Procedure", c.procedures}});
    ASSERT_TRUE(DeriveProcHrg(triggers_, record));
    EXPECT_EQ(record.Fields.ValueOr("ProcHRG"), c.expected) << ::testing::PrintToString(c.procedures);
  }
}

TEST_F(ProcedureHrgTest, CodingErrorsOfTheDominantProcedure) {
  struct Case {
    const char* hrg;
    const char* errorCode;
    int32_t message;  // kMsgNone: no error
  };
  const std::vector<Case> cases = {
      {"UZ01Z", "UZ05", kMsgUZ05}, {"UZ01Z", "UZ06", kMsgUZ06}, {"FF30A", "UZ06", kMsgUZ06},
      {"UZ01Z", "UZ01", kMsgNone}, {"UZ01Z", "", kMsgNone},     {"FF30A", "UX06", kMsgNone},
  };
  for (const Case& c : cases) {
    fixture::TableBuilder tables;
    tables.List("ProcHier", {{"K401", 1}, {"H011", 2}});
    tables.Rule("Always", {{RuleType::True}});
    tables.Trigger("Core1", "OPCS", "H011", "Always", c.hrg, "Always", c.errorCode);
    ProcedureTriggers triggers;
    ASSERT_TRUE(triggers.Make(&evaluator_, tables.Data()));
    GroupingRecord episode = ListRecord({{"Procedure", {"K401", "H011"}}});
    ASSERT_TRUE(DeriveProcHrg(triggers, episode)) << c.hrg << " " << c.errorCode;
    EXPECT_EQ(episode.Fields.ValueOr("ProcHRG"), c.hrg);
    if (c.message == kMsgNone) {
      EXPECT_TRUE(episode.Errors.empty()) << c.hrg << " " << c.errorCode;
      continue;
    }
    ASSERT_EQ(episode.Errors.size(), 1u);
    const GroupingError& error = episode.Errors[0];
    EXPECT_EQ(error.Field, "Procedure");
    EXPECT_EQ(error.Value, "H011");
    EXPECT_EQ(error.Index, "1");
    EXPECT_EQ(error.MessageId, c.message);
    EXPECT_EQ(error.SectionId, kSectionEpisode);
  }
}

TEST_F(ProcedureHrgTest, UnboundTriggersWriteNothing) {
  fixture::TableBuilder noHierarchy;
  noHierarchy.Rule("Always", {{RuleType::True}});
  noHierarchy.Trigger("Core1", "OPCS", "K751", "Always", "EY40A", "Always");
  ProcedureTriggers unbound;
  EXPECT_FALSE(unbound.Make(&evaluator_, noHierarchy.Data()));
  GroupingRecord episode = ListRecord({{"Procedure", {"K751"}}});
  EXPECT_FALSE(DeriveProcHrg(unbound, episode));
  EXPECT_TRUE(episode.Fields.empty());
}

}  // namespace
}  // namespace vn
