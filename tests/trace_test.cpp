// The grouping trace on the sample data: one record per kind of decision,
// checked for the facts that decide (the table row named, the outcome of
// each rule line, the selection case), and the replies unchanged by it.
//
// Row numbers are found in the readable source of the sample data by the
// text the row begins with (test::SampleRowOf).
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/explain.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

int32_t RowOf(const std::string& table, const std::string& start) {
  const int row = test::SampleRowOf(table, start);
  EXPECT_GT(row, 0) << "no row of " << table << " begins with " << start;
  return row;
}

TableRow Triggers(const std::string& start) { return TableRow{TableFile::Triggers, RowOf("TriggerAndRulesToHrg", start)}; }
TableRow Rules(const std::string& start) { return TableRow{TableFile::RuleDefs, RowOf("RuleDefs", start)}; }

}  // namespace

// Found by the test framework in the row's own namespace: a failed
// comparison shows the file and the row.
inline void PrintTo(const TableRow& row, std::ostream* out) { *out << TableFileName(row.File) << " row " << row.Row; }

namespace {

struct Found {
  std::string Path;  // "episode 01 > procedure HRG > trigger search > entry"
  const RecordedFact* Fact;
};

void Flatten(const TraceNode& node, const std::string& path, std::vector<Found>& out) {
  for (const int32_t item : node.Items) {
    if (item >= 0) {
      out.push_back(Found{path, &node.Facts[static_cast<std::size_t>(item)]});
    } else {
      const TraceNode& step = *node.Steps[static_cast<std::size_t>(-item - 1)];
      Flatten(step, path.empty() ? step.Step : path + " > " + step.Step, out);
    }
  }
}

class TraceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("VN_TABLE_FILE_KEY");
    set_ = DataSet::Prepare(test::SampleDataDir());
    ASSERT_NE(set_, nullptr);
    ASSERT_TRUE(set_->Prepared());
  }

  // The facts of the example request of `mode` whose spell is `spellId`.
  void Explain(const std::string& mode, const std::string& spellId) {
    std::ifstream in(test::SourceDir() + "examples/" + mode + ".jsonl");
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"Id\":\"" + spellId + "\"") == std::string::npos) continue;
      explanation_ = vn::Explain(*set_, line);
      facts_.clear();
      Flatten(explanation_.Trace, std::string(), facts_);
      return;
    }
    FAIL() << "no example " << spellId;
  }

  // The facts of `kind` whose path begins with `path`.
  std::vector<const RecordedFact*> Facts(TraceKind kind, const std::string& path) const {
    std::vector<const RecordedFact*> out;
    for (const Found& found : facts_) {
      if (found.Fact->Kind == kind && found.Path.rfind(path, 0) == 0) out.push_back(found.Fact);
    }
    return out;
  }

  static std::shared_ptr<const DataSet> set_;
  Explanation explanation_;
  std::vector<Found> facts_;
};

std::shared_ptr<const DataSet> TraceTest::set_;

std::vector<std::string> Subjects(const std::vector<const RecordedFact*>& facts) {
  std::vector<std::string> out;
  for (const RecordedFact* fact : facts) out.push_back(fact->Subject);
  return out;
}

// APC001: J181 with E119. The first trigger group of J181 has the gate
// TRUE and the entry DR41A under ApcRespCC, a DataItemInList line on the
// diagnoses 2 to 99 in ApcResp_CC (read as DiagnosisCC: the list name holds
// "_CC"); E119 is in that list, so the line and the entry hold.
TEST_F(TraceTest, TriggerGateAndRuleLineNameTheirRows) {
  Explain("apc", "APC001");
  const std::string step = "episode 01 > diagnosis HRG > trigger search";
  const auto gates = Facts(TraceKind::kGate, step);
  ASSERT_EQ(gates.size(), 1u);
  EXPECT_EQ(gates[0]->Subject, "TRUE");
  EXPECT_EQ(gates[0]->Holds, 1);
  EXPECT_EQ(gates[0]->Row, Triggers("Core1,ICD,J181,ApcRespCC,"));

  const auto entries = Facts(TraceKind::kEntry, step);
  ASSERT_EQ(entries.size(), 1u);  // the first entry holds: the second is never tried
  EXPECT_EQ(entries[0]->Subject, "DR41A");
  EXPECT_EQ(entries[0]->Value, "ApcRespCC");
  EXPECT_EQ(entries[0]->Holds, 1);

  const auto lines = Facts(TraceKind::kRuleLine, step + " > entry");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Subject, "ApcRespCC");
  EXPECT_EQ(lines[0]->Row, Rules("ApcRespCC,"));
  EXPECT_EQ(lines[0]->Holds, 1);
  EXPECT_EQ(lines[0]->Value, "E119");
  EXPECT_EQ(lines[0]->Detail, "DataItemInList DiagnosisCC, positions 2 to 99");

  const auto chosen = Facts(TraceKind::kTriggerChosen, step);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]->Subject, "DR41A");
  EXPECT_EQ(chosen[0]->Row, Triggers("Core1,ICD,J181,ApcRespCC,"));

  // Only the diagnosis HRG is found: the diagnosis case, flag D.
  const auto selected = Facts(TraceKind::kSelection, "episode 01 > selection");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]->Value, "DR41A");
  EXPECT_EQ(selected[0]->Detail, "D");
  EXPECT_NE(selected[0]->Subject.find("DiagHRG"), std::string::npos);
}

// NRD2: the virus results read HCV NEG, HBV POS, HIV unk. Modality 21's
// one group tries LD01A first (position 1, hepatitis C, in NrdPositive:
// false), then LD02A (positions 1 to 3: HBV's POS is in it: true).
TEST_F(TraceTest, AFailingFirstEntryLetsTheNextOneBeTried) {
  Explain("nrd", "NRD2");
  const auto entries = Facts(TraceKind::kEntry, "episode 1 > trigger search");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->Subject, "LD01A");
  EXPECT_EQ(entries[0]->Holds, 0);
  EXPECT_EQ(entries[1]->Subject, "LD02A");
  EXPECT_EQ(entries[1]->Holds, 1);
  EXPECT_EQ(entries[1]->Row, Triggers("Renal,RenalMod,21,NrdAnyPositive,"));
  const auto lines = Facts(TraceKind::kRuleLine, "episode 1 > trigger search > entry");
  ASSERT_EQ(lines.size(), 2u);  // one line per entry rule; the gate's is under "gate"
  EXPECT_EQ(lines[0]->Subject, "NrdHcvPositive");
  EXPECT_EQ(lines[0]->Holds, 0);
  EXPECT_EQ(lines[0]->Value, "");  // a false line qualifies no code
  EXPECT_EQ(lines[1]->Value, "POS");
  EXPECT_EQ(lines[1]->Row, Rules("NrdAnyPositive,"));
}

// APC004: K634 then K651. K634 has the combination K634+K651 under
// ApcWithK651, a NextDataItemInList line: the code after position 0 is
// K651, in ApcK651. The line's code is blanked and K634 replaced.
TEST_F(TraceTest, CombinationBlanksTheCodesItsRuleReferredTo) {
  Explain("apc", "APC004");
  const std::string step = "episode 01 > combinations > combination";
  const auto lines = Facts(TraceKind::kRuleLine, step);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Subject, "ApcWithK651");
  EXPECT_EQ(lines[0]->Value, "K651");
  EXPECT_EQ(lines[0]->Row, Rules("ApcWithK651,"));

  const auto combined = Facts(TraceKind::kCombination, step);
  ASSERT_EQ(combined.size(), 1u);
  EXPECT_EQ(combined[0]->Subject, "K634");
  EXPECT_EQ(combined[0]->Value, "K634+K651");
  EXPECT_EQ(combined[0]->Position, 0);
  EXPECT_EQ(combined[0]->Row, (TableRow{TableFile::Combination, RowOf("Combination", "K634,ApcWithK651,")}));

  const auto blanked = Facts(TraceKind::kCodeBlanked, step);
  ASSERT_EQ(blanked.size(), 1u);
  EXPECT_EQ(blanked[0]->Value, "K651");
  EXPECT_EQ(blanked[0]->Position, 1);

  // The combined code is then the dominant procedure: rank 12 in ProcHier.
  const auto dominant = Facts(TraceKind::kDominant, "episode 01 > procedure HRG");
  ASSERT_EQ(dominant.size(), 1u);
  EXPECT_EQ(dominant[0]->Value, "K634+K651");
  EXPECT_EQ(dominant[0]->Detail, "12");
}

// APC011: X352, K634, X401, U501 with 12 rehabilitation days. X352 earns
// SB13Z (UChem1), the specialty 320 earns EY50Z after the first procedure,
// X401 earns LE01A (URenal) and U501 VC04Z with its days (Urehab); each
// triggering code is blanked, K634 stays for the core HRG.
TEST_F(TraceTest, UnbundledHrgsInOrderWithTheirRowsAndDays) {
  Explain("apc", "APC011");
  const auto unbundled = Facts(TraceKind::kUnbundled, "episode 01 > unbundled HRGs");
  EXPECT_EQ(Subjects(unbundled), (std::vector<std::string>{"SB13Z", "EY50Z", "LE01A", "VC04Z*12"}));
  ASSERT_EQ(unbundled.size(), 4u);
  EXPECT_EQ(unbundled[3]->Value, "U501");
  EXPECT_EQ(unbundled[3]->Position, 3);
  EXPECT_EQ(unbundled[3]->Row, Triggers("Urehab,OPCS,U501,"));
  EXPECT_EQ(unbundled[1]->Row, Triggers("UNPCC,TRETSPEF,320,"));

  std::vector<std::string> blanked;
  for (const RecordedFact* fact : Facts(TraceKind::kCodeBlanked, "episode 01 > unbundled HRGs")) {
    blanked.push_back(fact->Value + "@" + std::to_string(fact->Position));
  }
  EXPECT_EQ(blanked, (std::vector<std::string>{"X352@0", "X401@2", "U501@3"}));
}

// APC014: no "Id", Age 130 (the list stops at 120), SEX 3, EpiDur "abc",
// no MAINSPEF: every check fails on its own, and the episode ends UZ01Z
// because it has errors.
TEST_F(TraceTest, FailedChecksAreEachReported) {
  Explain("apc", "APC014");
  std::vector<std::string> failed;
  for (const RecordedFact* fact : Facts(TraceKind::kValidationFailed, "episode  > validation")) {
    failed.push_back(fact->Subject + "=" + fact->Value + "/" + fact->Detail);
  }
  for (const char* expected : {"Id=/", "Age=130/Age", "SEX=3/SEX", "EpiDur=abc/EpiDur", "MAINSPEF=/MAINSPEF"}) {
    EXPECT_NE(std::find(failed.begin(), failed.end(), expected), failed.end()) << expected;
  }
  const auto selected = Facts(TraceKind::kSelection, "episode  > selection");
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]->Value, "UZ01Z");
  EXPECT_EQ(selected[0]->Subject, "the record has errors");
}

// APC010: SEX 9 is valid, but the global exception ApcSexUnknown holds
// for it and gives UZ01Z: a UZ01Z that comes from the reference data.
TEST_F(TraceTest, ErrorHrgFromTheReferenceDataNamesItsRow) {
  Explain("apc", "APC010");
  EXPECT_TRUE(Facts(TraceKind::kValidationFailed, "").empty());
  const auto chosen = Facts(TraceKind::kTriggerChosen, "episode 01 > global exception HRG");
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]->Subject, "UZ01Z");
  EXPECT_EQ(chosen[0]->Row, Triggers("Core5,Default,0,ApcSexUnknown,"));
  const auto candidates = Facts(TraceKind::kCandidate, "episode 01 > selection");
  ASSERT_EQ(candidates.size(), 5u);
  EXPECT_EQ(candidates[3]->Subject, "ExceptHRG");
  EXPECT_EQ(candidates[3]->Value, "UZ01Z");
  EXPECT_EQ(candidates[4]->Value, "LA04B");  // the diagnosis HRG is found but not used
  // The U-chapter exception adds its error, so the selection's case is
  // "the record has errors", that error listed with it.
  std::vector<std::string> reasons;
  for (const RecordedFact* fact : Facts(TraceKind::kErrorReason, "episode 01 > selection")) {
    reasons.push_back(fact->Detail);
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{"error on EPISODE: Global exception grouped to chaper U",
                                               "the record has errors"}));
  const auto outcome = Facts(TraceKind::kErrorReason, "episode 01 > error outcome");
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0]->Detail, "the episode has errors");
}

// The dominant episode of a several-episode spell, each way it is chosen.
TEST_F(TraceTest, DominantEpisodeEachWay) {
  struct Case {
    const char* Spell;
    const char* Words;  // the note
    const char* List;   // the hierarchy that decided, "" for none
    const char* Code;
    const char* Rank;
  };
  const Case cases[] = {
      // S720 in the first episode gives a trauma HRG.
      {"APC017", "episode 01 leads: the first episode has a trauma HRG", "", "", ""},
      // K634+K651 (episode 02 after its own combination) ranks 12 > 2.
      {"APC018", "episode 02 leads by its procedure", "ProcHier", "K634+K651", "12"},
      // E852 ranks 2, not above; J181 4, A419 7, I214 6: episode 02.
      {"APC019", "episode 02 leads by its primary diagnosis", "DiagHier", "A419", "7"},
      // No procedure; N390 and L031 are not in DiagHier.
      {"APC020", "episode 01 leads: no procedure ranks above 2 and no primary diagnosis ranks in DiagHier", "", "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spell);
    Explain("apc", c.Spell);
    const auto notes = Facts(TraceKind::kNote, "spell > dominant episode");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->Detail, c.Words);
    const auto dominant = Facts(TraceKind::kDominant, "spell > dominant episode");
    if (std::string(c.List).empty()) {
      EXPECT_TRUE(dominant.empty());
      continue;
    }
    ASSERT_EQ(dominant.size(), 1u);
    EXPECT_EQ(dominant[0]->Subject, c.List);
    EXPECT_EQ(dominant[0]->Value, c.Code);
    EXPECT_EQ(dominant[0]->Detail, c.Rank);
  }
}

// Every record that ends UZ01Z says why, in every mode: from its errors,
// or from the reference data when no error goes with it.
TEST_F(TraceTest, EveryErrorHrgHasItsReason) {
  struct Case {
    const char* Mode;
    const char* Spell;
    const char* Reason;
  };
  const Case cases[] = {
      // X625's outpatient trigger gives UZ01Z; the attendance has no error.
      {"nac", "NAC11", "the HRG of the dominant outpatient procedure is the error HRG in the reference data"},
      {"nac", "NAC6", "the record has errors"},  // UZ05
      // No pairing of its investigation and treatment is a combination.
      {"em", "EM6", "no combination of investigation and treatment gave an HRG"},
      {"nrd", "NRD4", "the record has errors"},  // modality 23: UZ14
      {"acc", "ACC10", "the period has errors"},  // unit function 05: UZ13
      {"pcc", "PCC03", "the day has errors"},     // a care date of seven digits
      {"ncc", "NCC02", "the day has errors"},     // a weight of 10 g
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spell);
    Explain(c.Mode, c.Spell);
    std::vector<std::string> reasons;
    for (const RecordedFact* fact : Facts(TraceKind::kErrorReason, "episode 1 >")) reasons.push_back(fact->Detail);
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), c.Reason), reasons.end());
  }
}

// APC013: a spell whose reply has no error although it is UZ01Z: the
// spell-level derivations meet R69X again, and the error they raise is left
// to the episode; the trace says both.
TEST_F(TraceTest, SpellUz01zWithoutAnErrorOfItsOwnIsExplained) {
  Explain("apc", "APC013");
  const auto outcome = Facts(TraceKind::kOutcome, "outcome");
  ASSERT_FALSE(outcome.empty());
  EXPECT_EQ(outcome[0]->Subject, "spell");
  EXPECT_EQ(outcome[0]->Value, "UZ01Z");
  const auto notes = Facts(TraceKind::kNote, "spell");
  const bool leftOut = std::any_of(notes.begin(), notes.end(), [](const RecordedFact* fact) {
    return fact->Detail.find("left out of its reply") != std::string::npos;
  });
  EXPECT_TRUE(leftOut);
  EXPECT_FALSE(Facts(TraceKind::kErrorReason, "spell").empty());
}

// The JSON document that the service and the Python module hand out:
// the reply as it stands, then the steps; a row quoted with its fields.
TEST_F(TraceTest, ExplainJsonCarriesTheReplyAndTheRows) {
  std::ifstream requests(test::SourceDir() + "examples/nrd.jsonl");
  std::ifstream replies(test::SourceDir() + "examples/nrd.expected.jsonl");
  std::string request, reply;
  ASSERT_TRUE(std::getline(requests, request) && std::getline(replies, reply));
  const std::string json = ExplainJson(*set_, request);
  EXPECT_EQ(json.rfind("{\"Reply\":" + reply + ",\"Trace\":[{\"Step\":\"episode 1\"", 0), 0u) << json;
  // NRD1 (HCV pos) takes the first entry of modality 21.
  const std::string row = std::to_string(RowOf("TriggerAndRulesToHrg", "Renal,RenalMod,21,NrdHcvPositive,"));
  EXPECT_NE(json.find("\"Fact\":\"chosen\",\"Text\":\"chosen: LD01A (TriggerAndRulesToHrg.csv.enc row " + row), std::string::npos);
  EXPECT_NE(json.find("\"RowText\":[\"Renal\",\"RenalMod\",\"21\",\"NrdHcvPositive\",\"LD01A\""), std::string::npos);
  // Through the registry alone, without rows: the same facts, no row texts.
  const std::string bare = ExplainJson(set_->Registry(), nullptr, request);
  EXPECT_EQ(bare.find("RowText"), std::string::npos);
  EXPECT_NE(bare.find("\"Row\":" + row), std::string::npos);
}

// The trace never changes a reply: every example, grouped with and
// without a trace, gives its expected reply.
TEST_F(TraceTest, RepliesAreTheSameWithATrace) {
  for (const char* mode : {"apc", "nac", "em", "nrd", "acc", "pcc", "ncc"}) {
    std::ifstream requests(test::SourceDir() + "examples/" + mode + ".jsonl");
    std::ifstream expected(test::SourceDir() + "examples/" + mode + ".expected.jsonl");
    std::string request, reply;
    while (std::getline(requests, request) && std::getline(expected, reply)) {
      TraceRecorder recorder;
      EXPECT_EQ(set_->Reply(request, &recorder), reply) << request;
      EXPECT_EQ(set_->Reply(request), reply) << request;
    }
  }
}

}  // namespace
}  // namespace vn
