// `varnel explain` and `varnel compare`: the text of one explanation as a
// reader sees it, the JSON form, picking spells, and a comparison of the
// sample data with a copy in which known rows were changed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <gtest/gtest.h>

#include "tests/testsupport.h"

namespace vn {
namespace {

std::string Row(const char* table, const std::string& start) {
  return std::to_string(test::SampleRowOf(table, start));
}

std::string ExampleLine(const std::string& mode, int number, bool expected = false) {
  std::ifstream in(test::SourceDir() + "examples/" + mode + (expected ? ".expected.jsonl" : ".jsonl"));
  std::string line;
  for (int i = 0; i < number && std::getline(in, line); ++i) {
  }
  return line;
}

class TraceToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("trace_tools_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::unsetenv("VN_TABLE_FILE_KEY");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  test::CommandRun Varnel(const std::string& arguments) { return test::RunVarnel(arguments, dir_.string() + "/"); }

  // A copy of the sample data folder whose trigger rows beginning with
  // each `from` begin with its `to` instead; empty when that fails.
  std::filesystem::path ChangedCopy(const std::vector<std::pair<std::string, std::string>>& changes) {
    const std::filesystem::path b = dir_ / "b";
    std::filesystem::copy(test::SampleDataDir(), b);
    const std::string plain = (dir_ / "t.csv").string();
    const std::string key = test::SampleDataDir() + "TableFileKey.txt";
    if (Varnel("tables decrypt --key-file '" + key + "' '" + test::SampleDataDir() + "TriggerAndRulesToHrg.csv.enc' '" +
               plain + "'")
            .Status != 0) {
      return {};
    }
    std::string table = test::ReadWholeFile(plain);
    for (const auto& [from, to] : changes) {
      const std::size_t at = table.find("\n" + from);
      if (at == std::string::npos) return {};
      table.replace(at + 1, from.size(), to);
    }
    Write("t.csv", table);
    std::filesystem::remove(b / "TriggerAndRulesToHrg.csv.enc");
    if (Varnel("tables encrypt --key-file '" + key + "' '" + plain + "' '" + (b / "TriggerAndRulesToHrg.csv.enc").string() +
               "'")
            .Status != 0) {
      return {};
    }
    return b;
  }

  std::filesystem::path dir_;
};

// NRD2 (HCV NEG, HBV POS): modality 21 has one group under the gate TRUE;
// LD01A's rule looks at position 1 only (HCV: false), LD02A's at positions
// 1 to 3 and finds HBV's POS.
TEST_F(TraceToolsTest, ExplainTextOfOneRecord) {
  const std::string requests = Write("nrd.jsonl", ExampleLine("nrd", 2) + "\n");
  const test::CommandRun run = Varnel("explain --data '" + test::SampleDataDir() + "' '" + requests + "'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::string first = Row("TriggerAndRulesToHrg", "Renal,RenalMod,21,NrdHcvPositive,");
  const std::string second = Row("TriggerAndRulesToHrg", "Renal,RenalMod,21,NrdAnyPositive,");
  const std::string triggers = "TriggerAndRulesToHrg.csv.enc row ";
  EXPECT_EQ(run.Out,
            "request 1, spell NRD2\n"
            "reply " + ExampleLine("nrd", 2, true) + "\n"
            "episode 1\n"
            "  validation\n"
            "  trigger search: 1 group of Renal / RenalMod / 21 (" + triggers + first + ")\n"
            "    gate rule \"TRUE\" (" + triggers + first + ") holds\n"
            "      line (RuleDefs.csv.enc row " + Row("RuleDefs", "TRUE,") + "): True: true\n"
            "    entry LD01A, rule \"NrdHcvPositive\" (" + triggers + first + ") does not hold\n"
            "      line (RuleDefs.csv.enc row " + Row("RuleDefs", "NrdHcvPositive,") +
            "): DataItemInList RenalBBV, positions 1 to 1: false\n"
            "    entry LD02A, rule \"NrdAnyPositive\" (" + triggers + second + ") holds\n"
            "      line (RuleDefs.csv.enc row " + Row("RuleDefs", "NrdAnyPositive,") +
            "): DataItemInList RenalBBV, positions 1 to 3: true, by POS (Lists.csv.enc row " +
            Row("Lists", "NrdPositive,POS,") + ")\n"
            "    chosen: LD02A (" + triggers + second +
            "), the first entry that holds in the first group whose gate holds\n"
            "outcome\n"
            "  episode 1: HRG LD02A, success\n");
}

// The same record as a row of a CSV extract: the same explanation.
TEST_F(TraceToolsTest, ExplainReadsAnExtractAsGroupDoes) {
  const std::string lines = Write("nrd.jsonl", ExampleLine("nrd", 2) + "\n");
  const std::string extract = Write("nrd.csv",
                                    "Spell.Id,Id,RenalMod,RenalSite,RenalAccess,HBV,HCV,HIV,Age\n"
                                    "NRD2,1,21,11,AV,POS,NEG,unk,63\n");
  const test::CommandRun fromLines = Varnel("explain --data '" + test::SampleDataDir() + "' '" + lines + "'");
  const test::CommandRun fromExtract =
      Varnel("explain --mode NRD --data '" + test::SampleDataDir() + "' '" + extract + "'");
  ASSERT_EQ(fromExtract.Status, 0) << fromExtract.Err;
  EXPECT_EQ(fromExtract.Out, fromLines.Out);
  const test::CommandRun noMode = Varnel("explain --data '" + test::SampleDataDir() + "' '" + extract + "'");
  EXPECT_EQ(noMode.Status, 1);
  EXPECT_NE(noMode.Err.find("needs --mode"), std::string::npos);
}

TEST_F(TraceToolsTest, ExplainJsonAndSpellChoice) {
  const std::string requests = Write("apc.jsonl", ExampleLine("apc", 1) + "\n\n" + ExampleLine("apc", 3) + "\n");
  const test::CommandRun run =
      Varnel("explain --json --spell APC003 --data '" + test::SampleDataDir() + "' '" + requests + "'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  // One document, for the spell asked for only.
  ASSERT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1);
  rapidjson::Document document;
  document.Parse(run.Out.c_str());
  ASSERT_FALSE(document.HasParseError());
  EXPECT_STREQ(document["Reply"]["Id"].GetString(), "APC003");
  EXPECT_STREQ(document["Reply"]["HRG"].GetString(), "FF10A");
  const auto& steps = document["Trace"];
  ASSERT_TRUE(steps.IsArray());
  EXPECT_STREQ(steps[0]["Step"].GetString(), "episode 01");

  // The entry that decided: its table, its row and the row's text.
  const std::string row = Row("TriggerAndRulesToHrg", "Core1,OPCS,H011,ApcLaparoscopic,");
  bool found = false;
  std::function<void(const rapidjson::Value&)> walk = [&](const rapidjson::Value& items) {
    for (const auto& item : items.GetArray()) {
      if (item.HasMember("Trace")) {
        walk(item["Trace"]);
      } else if (std::string(item["Fact"].GetString()) == "chosen" &&
                 std::string(item["Subject"].GetString()) == "FF10A") {
        found = true;
        EXPECT_STREQ(item["Table"].GetString(), "TriggerAndRulesToHrg.csv.enc");
        EXPECT_EQ(std::to_string(item["Row"].GetInt()), row);
        EXPECT_STREQ(item["RowText"][2].GetString(), "H011");
      }
    }
  };
  walk(steps);
  EXPECT_TRUE(found);

  const test::CommandRun none = Varnel("explain --spell NOSUCH --data '" + test::SampleDataDir() + "' '" + requests + "'");
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Err.find("no request has the spell"), std::string::npos);
}

// B is the sample data with three trigger rows changed: H011's
// laparoscopic entry gives FF10B, modality 21's hepatitis C entry LD09A,
// and the global exception for an unknown sex WD12Z instead of UZ01Z.
TEST_F(TraceToolsTest, CompareReportsExactlyWhatTheChangedRowsMove) {
  const std::filesystem::path b = ChangedCopy(
      {{"Core1,OPCS,H011,ApcLaparoscopic,FF10A,", "Core1,OPCS,H011,ApcLaparoscopic,FF10B,"},
       {"Renal,RenalMod,21,NrdHcvPositive,LD01A,", "Renal,RenalMod,21,NrdHcvPositive,LD09A,"},
       {"Core5,Default,0,ApcSexUnknown,UZ01Z,", "Core5,Default,0,ApcSexUnknown,WD12Z,"}});
  ASSERT_FALSE(b.empty());

  // APC001 (DR41A either way), APC003 twice, APC010, NRD1 (HCV pos), NRD2.
  const std::string requests =
      Write("r.jsonl", ExampleLine("apc", 1) + "\n" + ExampleLine("apc", 3) + "\n" + ExampleLine("apc", 3) + "\n" +
                           ExampleLine("apc", 10) + "\n" + ExampleLine("nrd", 1) + "\n" + ExampleLine("nrd", 2) + "\n");
  const test::CommandRun run = Varnel("compare --data '" + test::SampleDataDir() + "' --data '" + b.string() +
                                      "' --jobs 3 --out '" + (dir_ / "out").string() + "' '" + requests + "'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  // APC010: UZ01Z, U and no success under A; WD12Z is the first candidate
  // under B, found by the global exception: flag G, success.
  EXPECT_EQ(run.Out,
            "requests: 6\n"
            "records: 6\n"
            "changed: 4\n"
            "  HRG: 4\n"
            "  flag: 1\n"
            "  success: 1\n"
            "HRG under A -> HRG under B:\n"
            "  2  FF10A -> FF10B\n"
            "  1  LD01A -> LD09A\n"
            "  1  UZ01Z -> WD12Z\n");
  const std::string apc003 =
      "APC003,01,FF10A,P,FF10B,P,\"episode 01 > procedure HRG > trigger search > entry: under A entry FF10A, "
      "rule \"\"ApcLaparoscopic\"\" holds; under B entry FF10B, rule \"\"ApcLaparoscopic\"\" holds\"\r\n";
  EXPECT_EQ(test::ReadWholeFile((dir_ / "out" / "changes.csv").string()),
            "Spell.Id,Id,A.HRG,A.GroupingMethodFlag,B.HRG,B.GroupingMethodFlag,PartsAt\r\n" + apc003 + apc003 +
                "APC010,01,UZ01Z,U,WD12Z,G,\"episode 01 > global exception HRG > trigger search > entry: under A "
                "entry UZ01Z, rule \"\"ApcSexUnknown\"\" holds; under B entry WD12Z, rule \"\"ApcSexUnknown\"\" "
                "holds\"\r\n"
                "NRD1,1,LD01A,,LD09A,,\"episode 1 > trigger search > entry: under A entry LD01A, rule \"\"NrdHcvPositive\"\" "
                "holds; under B entry LD09A, rule \"\"NrdHcvPositive\"\" holds\"\r\n");
}

// APC018: the spell of two episodes takes EY41A from K634+K651, the
// procedure of its episode 02, which gets EY41A too; episode 01 is DR41A.
// With that row giving EY41B the spell's own record and episode 02 change.
TEST_F(TraceToolsTest, CompareCountsTheSpellOfSeveralEpisodesAsARecord) {
  const std::filesystem::path b =
      ChangedCopy({{"Core1,OPCS,K634+K651,TRUE,EY41A,", "Core1,OPCS,K634+K651,TRUE,EY41B,"}});
  ASSERT_FALSE(b.empty());
  const std::string requests = Write("r.jsonl", ExampleLine("apc", 18) + "\n");
  // The short and the --opt=value forms of the options, as every command takes them.
  const test::CommandRun run = Varnel("compare -d '" + test::SampleDataDir() + "' --data='" + b.string() + "' -j 2 -o '" +
                                      (dir_ / "out").string() + "' '" + requests + "'");
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "requests: 1\n"
            "records: 3\n"
            "changed: 2\n"
            "  HRG: 2\n"
            "  flag: 0\n"
            "  success: 0\n"
            "HRG under A -> HRG under B:\n"
            "  2  EY41A -> EY41B\n");
  EXPECT_EQ(test::ReadWholeFile((dir_ / "out" / "changes.csv").string()),
            "Spell.Id,Id,A.HRG,A.GroupingMethodFlag,B.HRG,B.GroupingMethodFlag,PartsAt\r\n"
            "APC018,,EY41A,P,EY41B,P,\"spell > procedure HRG > trigger search > entry: under A entry EY41A, rule "
            "\"\"TRUE\"\" holds; under B entry EY41B, rule \"\"TRUE\"\" holds\"\r\n"
            "APC018,02,EY41A,P,EY41B,P,\"episode 02 > procedure HRG > trigger search > entry: under A entry EY41A, "
            "rule \"\"TRUE\"\" holds; under B entry EY41B, rule \"\"TRUE\"\" holds\"\r\n");
}

TEST_F(TraceToolsTest, CompareNeedsTwoDataFolders) {
  const std::string requests = Write("r.jsonl", ExampleLine("apc", 1) + "\n");
  const test::CommandRun run = Varnel("compare --data '" + test::SampleDataDir() + "' '" + requests + "'");
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("--data exactly twice"), std::string::npos);
  const test::CommandRun missing =
      Varnel("compare --data '" + test::SampleDataDir() + "' --data '" + (dir_ / "none").string() + "' '" + requests + "'");
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("preparation with the data folder"), std::string::npos);
}

}  // namespace
}  // namespace vn
