// The table lint: broken data folders against their findings.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "refdata/referencedata.h"
#include "refdata/tablefiles.h"
#include "refdata/tablefilewriter.h"
#include "refdata/tablelint.h"
#include "refdata/tablekey.h"

namespace vn {
namespace {

constexpr const char* kKey = "Lint key of 15c";  // 15 characters
constexpr const char* kWrongKey = "Not the key 15c";

// A small coherent data set: every name it uses is defined, and it loads.
std::map<std::string, std::string> CleanTables() {
  return {
      {"ValidationLists.csv.enc", "SEX,1\nSEX,2\n"},
      {"Lists.csv.enc", "LIST1,ITEM_A,1\nLIST1,ITEM_B,2\nLIST2,ITEM_X,5\n"},
      {"RuleDefs.csv.enc", "R1,DataItemInList,Diagnosis,,,,LIST1\nR2,True,,,,,\n"},
      {"TriggerAndRulesToHrg.csv.enc", "Set,Type,Value,Rule,HRG,Unused,Gate,Error\nCore1,ICD,A01,R1,AA01A,,R2,\n"},
      {"Combination.csv.enc", "Code,Rule,Value\nC1,R2,X99\n"},
      {"Code.csv.enc", "HRG6,,AA01A,First HRG\nHRG6,,AA02A,Second HRG\n"},
  };
}

class LintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vn_lint_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Folder(const std::string& name, const std::map<std::string, std::string>& tables,
                     const char* key = kKey) {
    std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    for (const auto& [file, text] : tables) {
      EXPECT_TRUE(WriteTableFile((folder / file).string(), key, text));
    }
    return folder.string() + "/";
  }

  // Each finding as "severity code file row count".
  std::vector<std::string> Lint(const std::string& folder, const char* key = kKey, LintReport* out = nullptr) {
    ReferenceData data;
    data.Load(folder, key);
    LintReport report = LintDataSet(LintInput{folder, key, "the test key", &data.Report()});
    std::vector<std::string> lines;
    for (const LintFinding& f : report.Findings) {
      lines.push_back(std::string(f.Severity == LintSeverity::kError ? "error " : "warning ") + f.Code + " " +
                      (f.FileName.empty() ? "-" : f.FileName) + " " + std::to_string(f.Row) + " " +
                      std::to_string(f.Count));
    }
    if (out != nullptr) *out = report;
    return lines;
  }

  std::filesystem::path dir_;
};

TEST_F(LintTest, CleanDataSetHasNoFindings) {
  std::string folder = Folder("clean", CleanTables());
  ReferenceData data;
  ASSERT_TRUE(data.Load(folder, kKey));
  EXPECT_EQ(Lint(folder), std::vector<std::string>{});
}

TEST_F(LintTest, BrokenFoldersGiveTheirFindings) {
  struct Case {
    const char* name;
    const char* file;  // the table that is replaced
    std::string text;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      // Every line end of Lists is CR LF: three rows, the first at row 1.
      {"crlf", "Lists.csv.enc", "LIST1,ITEM_A,1\r\nLIST1,ITEM_B,2\r\nLIST2,ITEM_X,5\r\n",
       {"error carriage-return Lists.csv.enc 1 3"}},
      // In a table with a header the header's own CR changes nothing.
      {"crlf_header", "TriggerAndRulesToHrg.csv.enc",
       "Set,Type,Value,Rule,HRG,Unused,Gate,Error\r\nCore1,ICD,A01,R1,AA01A,,R2,\r\n",
       {"error carriage-return TriggerAndRulesToHrg.csv.enc 2 1"}},
      // A CR inside a quoted last field is data, not a line end.
      {"cr_quoted", "Code.csv.enc", "HRG6,,AA01A,\"First\r\nHRG\"\nHRG6,,AA02A,Second HRG\n", {}},
      {"bom", "ValidationLists.csv.enc", "\xEF\xBB\xBFSEX,1\nSEX,2\n",
       {"error byte-order-mark ValidationLists.csv.enc 1 1"}},
      // Skipped with the header line: a warning only.
      {"bom_header", "Combination.csv.enc", "\xEF\xBB\xBF" "Code,Rule,Value\nC1,R2,X99\n",
       {"warning byte-order-mark Combination.csv.enc 1 1"}},
      // Row 2 has two fields: the table ends there, that row and the one
      // after it are lost.
      {"short_row", "Lists.csv.enc", "LIST1,ITEM_A,1\nLIST1,ITEM_B\nLIST2,ITEM_X,5\n",
       {"error ended-early Lists.csv.enc 2 2"}},
      // A missing column in rule R2: RuleDefs ends at row 2, so R2 is not
      // defined for the trigger gate and the combination that name it.
      {"missing_column", "RuleDefs.csv.enc", "R1,DataItemInList,Diagnosis,,,,LIST1\nR2,True,,,,\n",
       {"error ended-early RuleDefs.csv.enc 2 1", "error missing-rule TriggerAndRulesToHrg.csv.enc 2 1",
        "error missing-rule Combination.csv.enc 2 1"}},
      {"absent_list", "RuleDefs.csv.enc", "R1,DataItemInList,Diagnosis,,,,LIST9\nR2,True,,,,,\n",
       {"error missing-list RuleDefs.csv.enc 1 1"}},
      {"absent_rule", "TriggerAndRulesToHrg.csv.enc",
       "Set,Type,Value,Rule,HRG,Unused,Gate,Error\nCore1,ICD,A01,R1,AA01A,,R2,\nCore1,ICD,A02,R7,AA02A,,R2,\n",
       {"error missing-rule TriggerAndRulesToHrg.csv.enc 3 1"}},
      // The later row replaces the earlier value.
      {"duplicate_item", "Lists.csv.enc", "LIST1,ITEM_A,1\nLIST1,ITEM_B,2\nLIST2,ITEM_X,5\nLIST1,ITEM_A,7\n",
       {"warning duplicate-key Lists.csv.enc 4 1"}},
      {"duplicate_hrg", "Code.csv.enc", "HRG6,,AA01A,First HRG\nHRG6,,AA02A,Second HRG\nHRG6,,AA01A,Other\n",
       {"warning duplicate-key Code.csv.enc 3 1"}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> tables = CleanTables();
    tables[c.file] = c.text;
    EXPECT_EQ(Lint(Folder(c.name, tables)), c.findings) << c.name;
  }
}

// Enciphered text cut at a block edge inside its second row: that row is lost.
TEST_F(LintTest, TableCutShort) {
  std::string folder = Folder("cut", CleanTables());
  std::filesystem::resize_file(folder + "Lists.csv.enc", 24);  // "LIST1,ITEM_A,1\nLIST1,IT"
  EXPECT_EQ(Lint(folder), std::vector<std::string>{"error ended-early Lists.csv.enc 2 1"});
}

// A wrong key is one finding, not a cascade over every table and name.
TEST_F(LintTest, WrongKeyIsDecisive) {
  std::string folder = Folder("wrong_key", CleanTables());
  LintReport report;
  EXPECT_EQ(Lint(folder, kWrongKey, &report), std::vector<std::string>{"error wrong-key - 0 0"});
  EXPECT_TRUE(report.KeyFailed);
  EXPECT_NE(report.Findings[0].Message.find("the test key"), std::string::npos);
  EXPECT_EQ(report.Findings[0].Message.find(kWrongKey), std::string::npos);
}

// One file enciphered with another key (or not a table file at all): only
// that file is named, and its rows are not read for names.
TEST_F(LintTest, OneFileThatIsNoText) {
  std::string folder = Folder("one_file", CleanTables());
  std::map<std::string, std::string> other = {{"Combination.csv.enc", CleanTables()["Combination.csv.enc"]}};
  Folder("other", other, kWrongKey);
  std::filesystem::copy_file(dir_ / "other" / "Combination.csv.enc", folder + "Combination.csv.enc",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> findings = Lint(folder);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].substr(0, 35), "error not-text Combination.csv.enc ");
}

TEST_F(LintTest, ManyFindingsOfOneKindAreCounted) {
  std::map<std::string, std::string> tables = CleanTables();
  std::string lists = tables["Lists.csv.enc"];
  for (int i = 0; i < kLintFindingsPerKind + 5; ++i) lists += "LIST1,ITEM_A," + std::to_string(i) + "\n";
  tables["Lists.csv.enc"] = lists;
  LintReport report;
  std::vector<std::string> findings = Lint(Folder("many", tables), kKey, &report);
  ASSERT_EQ(findings.size(), static_cast<std::size_t>(kLintFindingsPerKind + 1));
  EXPECT_EQ(findings[0], "warning duplicate-key Lists.csv.enc 4 1");
  EXPECT_EQ(findings.back(), "warning more Lists.csv.enc 0 5");
  EXPECT_EQ(report.Errors(), 0);
  EXPECT_EQ(report.Warnings(), kLintFindingsPerKind + 1);
}

TEST_F(LintTest, MissingFileAndUnusableKey) {
  std::string folder = Folder("missing", CleanTables());
  std::filesystem::remove(folder + "Code.csv.enc");
  EXPECT_EQ(Lint(folder), std::vector<std::string>{"error not-opened Code.csv.enc 0 0"});
  LintReport report;
  EXPECT_EQ(Lint(folder, "short", &report), std::vector<std::string>{"error key - 0 0"});
  EXPECT_TRUE(report.KeyFailed);
}

}  // namespace
}  // namespace vn
