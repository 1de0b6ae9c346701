// varnel tables encrypt / decrypt / check, run as a user would run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "refdata/tablefilewriter.h"

namespace vn {
namespace {

constexpr const char* kKey = "Tools key 15 ch";  // 15 characters

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and error together
};

class VarnelTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vn_tools_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    folder_ = dir_.string() + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs varnel with the key variable cleared, so that only key files
  // count, or set to `keyVariable` when that is given.
  ToolRun Varnel(const std::string& arguments, const std::string& keyVariable = "") {
    std::string environment =
        keyVariable.empty() ? "env -u VN_TABLE_FILE_KEY" : "env VN_TABLE_FILE_KEY='" + keyVariable + "'";
    std::string command = environment + " '" VN_VARNEL_PATH "' " + arguments + " 2>&1";
    ToolRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
    int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
  }

  void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A data folder that loads and binds every name the methods look up.
  void WriteGoodFolder(const std::map<std::string, std::string>& replace = {}) {
    std::map<std::string, std::string> tables;
    for (const char* table : {"ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"}) {
      tables[table] = ReadFile(std::string(VN_BINARY_DIR) + "data/plain/" + table + ".csv");
    }
    for (const auto& [table, text] : replace) tables[table] = text;
    for (const auto& [table, text] : tables) {
      ASSERT_TRUE(WriteTableFile(folder_ + table + ".csv.enc", kKey, text));
    }
    WriteFile(folder_ + "TableFileKey.txt", std::string(kKey) + "\n");
  }

  std::filesystem::path dir_;
  std::string folder_;
};

TEST_F(VarnelTablesTest, EncryptThenDecryptGivesTheTextBack) {
  WriteFile(folder_ + "TableFileKey.txt", std::string(kKey) + "\r\n");
  const std::string text = "SEX,1\nSEX,2\n\"a,b\",c\n";  // 20 bytes: 4 bytes of padding
  WriteFile(folder_ + "in.csv", text);
  ToolRun enc = Varnel("tables encrypt " + folder_ + "in.csv " + folder_ + "t.csv.enc");
  ASSERT_EQ(enc.status, 0) << enc.output;
  EXPECT_EQ(std::filesystem::file_size(folder_ + "t.csv.enc"), 24u);
  // The key file beside the input was used; decrypt names it explicitly.
  ToolRun dec = Varnel("tables decrypt --key-file " + folder_ + "TableFileKey.txt " + folder_ + "t.csv.enc " +
                   folder_ + "back.csv");
  ASSERT_EQ(dec.status, 0) << dec.output;
  EXPECT_EQ(ReadFile(folder_ + "back.csv"), text);

  // A text without a final line feed gains one, and says so.
  WriteFile(folder_ + "nolf.csv", "SEX,1");
  ToolRun noLf = Varnel("tables encrypt --key-file " + folder_ + "TableFileKey.txt " + folder_ + "nolf.csv " +
                    folder_ + "nolf.enc");
  ASSERT_EQ(noLf.status, 0) << noLf.output;
  EXPECT_NE(noLf.output.find("line feed"), std::string::npos);
  ASSERT_EQ(Varnel("tables decrypt --key-file " + folder_ + "TableFileKey.txt " + folder_ + "nolf.enc " +
                   folder_ + "nolf.back").status, 0);
  EXPECT_EQ(ReadFile(folder_ + "nolf.back"), "SEX,1\n");
}

TEST_F(VarnelTablesTest, CipherCommandsFailClearlyWithoutPrintingTheKey) {
  WriteFile(folder_ + "in.csv", "SEX,1\n");
  WriteFile(folder_ + "short.txt", "Tools key 15 c\n");  // 14 characters
  const struct {
    const char* name;
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"no key anywhere", "tables encrypt " + folder_ + "in.csv " + folder_ + "o.enc", 1, "no key"},
      {"key of 14 characters", "tables encrypt --key-file " + folder_ + "short.txt " + folder_ + "in.csv " + folder_ + "o.enc", 1,
       "the key has 14 characters; it must have 15"},
      {"missing key file", "tables decrypt --key-file " + folder_ + "none.txt " + folder_ + "in.csv " + folder_ + "o.csv", 1,
       "cannot be opened"},
      {"key checked before the input", "tables encrypt --key-file " + folder_ + "short.txt " + folder_ + "none.csv " + folder_ + "o.enc", 1,
       "the key has 14"},
      {"one file only", "tables encrypt " + folder_ + "in.csv", 2, "expected an input and an output"},
      {"unknown option", "tables decrypt --key " + folder_ + "in.csv " + folder_ + "o.csv", 2,
       "The following argument was not expected: --key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = Varnel(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Tools key"), std::string::npos) << "the key must never be printed";
  }
  WriteFile(folder_ + "good.txt", std::string(kKey) + "\n");
  ToolRun missing = Varnel("tables encrypt --key-file " + folder_ + "good.txt " + folder_ + "none.csv " + folder_ + "o.enc");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

TEST_F(VarnelTablesTest, CheckPassesOnAFolderThatPrepares) {
  WriteGoodFolder();
  ToolRun run = Varnel("tables check " + folder_);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Load: complete"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("all present"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kKey), std::string::npos);
}

TEST_F(VarnelTablesTest, CheckExplainsEachFailure) {
  const struct {
    const char* name;
    std::map<std::string, std::string> replace;
    const char* removeFile;  // nullptr: none
    std::string keyFile;     // empty: the good key
    std::vector<std::string> expected;
  } cases[] = {
      {"missing rule",
       {{"Combination", "Key,Rule,Value\nX903,NoSuchRule,X9C1\n"}},
       nullptr,
       "",
       {"STOPPED with the error \"ImportCombination - Rule missing from table\"", "\"NoSuchRule\"",
        "not read: loading stopped before this file"}},
      {"missing list",
       {{"RuleDefs", "TRUE,True,,,,,\nR,DataItemInList,Diagnosis,1,1,,NoSuchList\n"}},
       nullptr,
       "",
       {"InputRules - Rule list missing from list database", "\"NoSuchList\""}},
      {"missing trigger set",
       {{"TriggerAndRulesToHrg", "header\nCore1,ICD,U901,TRUE,WX90Z,,TRUE,\n"}},
       nullptr,
       "",
       {"missing: trigger set \"ACC1\" / code type \"ACC_CCUF\"", "ACC  DOES NOT PREPARE",
        "first failing lookup: trigger set \"ACC1\""}},
      {"missing file", {}, "Code.csv.enc", "", {"NOT OPENED", "Load: FAILED"}},
      {"wrong key", {}, nullptr, "Other key 15 ch", {"wrong key or not a table file", "nothing else was checked"}},
      {"key of the wrong length", {}, nullptr, "Short key", {"the key has 9 characters; it must have 15"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteGoodFolder(c.replace);
    if (c.removeFile != nullptr) std::filesystem::remove(folder_ + c.removeFile);
    if (!c.keyFile.empty()) WriteFile(folder_ + "TableFileKey.txt", c.keyFile + "\n");
    ToolRun run = Varnel("tables check " + folder_);
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& text : c.expected) {
      EXPECT_NE(run.output.find(text), std::string::npos) << "expected: " << text << "\n" << run.output;
    }
    EXPECT_EQ(run.output.find(kKey), std::string::npos);
    if (!c.keyFile.empty()) {
      EXPECT_EQ(run.output.find(c.keyFile), std::string::npos);
    }
  }
}

TEST_F(VarnelTablesTest, CheckPointsOutAFolderWithoutItsSeparator) {
  WriteGoodFolder();
  ToolRun run = Varnel("tables check " + dir_.string());
  EXPECT_NE(run.output.find("does not end with a path separator"), std::string::npos) << run.output;
  ToolRun absent = Varnel("tables check " + folder_ + "nowhere");
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.output.find("is not a folder"), std::string::npos);
}


// The names in a folder, to see that nothing was left behind.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What the cipher commands refuse, and that a refused or failed run leaves
// the output as it was: no file, or the old one, and no temporary file.
TEST_F(VarnelTablesTest, CipherCommandsRefuseWhatWouldChangeValues) {
  WriteFile(folder_ + "key.txt", std::string(kKey) + "\n");
  WriteFile(folder_ + "other.txt", "Other key 15 ch\n");
  const std::string key = " --key-file " + folder_ + "key.txt ";
  WriteFile(folder_ + "good.csv", "A,1\nB,2\n");
  ASSERT_EQ(Varnel("tables encrypt" + key + folder_ + "good.csv " + folder_ + "good.enc").status, 0);
  const struct {
    const char* name;
    std::string input;  // the text of in.csv; empty: the input is good.enc
    std::string arguments;
    const char* message;
  } cases[] = {
      {"crlf", "A,1\r\nB,2\r\n", "encrypt" + key, "has CR LF line ends (2 rows, the first at row 1)"},
      {"bom", "\xEF\xBB\xBF" "A,1\n", "encrypt" + key, "has a byte-order mark"},
      {"binary", std::string("A,\x01\x02\n", 5), "encrypt" + key, "is not text (byte 0x01 at offset 2, row 1)"},
      {"enciphered", "", "encrypt" + key, "is already enciphered: it deciphers to text with the key file"},
      {"wrong key", "", "decrypt --key-file " + folder_ + "other.txt ", "wrong key or not a table file"},
      {"plain input", "A,1\nB,2\n", "decrypt" + key, "wrong key or not a table file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = c.input.empty() ? folder_ + "good.enc" : folder_ + "in.csv";
    if (!c.input.empty()) WriteFile(in, c.input);
    WriteFile(folder_ + "out", "old");
    ToolRun run = Varnel("tables " + c.arguments + in + " " + folder_ + "out");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(folder_ + "out"), "old");
    EXPECT_EQ(Names(folder_), (std::set<std::string>{"key.txt", "other.txt", "good.csv", "good.enc", "in.csv", "out"}));
    EXPECT_EQ(run.output.find(kKey), std::string::npos);
  }

  // Into a folder that does not exist: refused, and the folder is not made.
  ToolRun typo = Varnel("tables encrypt" + key + folder_ + "good.csv " + folder_ + "tpyo/sub/t.enc");
  EXPECT_EQ(typo.status, 1);
  EXPECT_NE(typo.output.find("the folder " + folder_ + "tpyo/sub does not exist"), std::string::npos) << typo.output;
  EXPECT_FALSE(std::filesystem::exists(folder_ + "tpyo"));
}

// --normalise strips what the plain encrypt refuses, and says how much.
TEST_F(VarnelTablesTest, NormaliseStripsMarkAndCarriageReturns) {
  WriteFile(folder_ + "key.txt", std::string(kKey) + "\n");
  const std::string key = " --key-file " + folder_ + "key.txt ";
  WriteFile(folder_ + "in.csv", "\xEF\xBB\xBF" "A,1\r\nB,\"x\r\ny\"\r\nC,3");
  ToolRun enc = Varnel("tables encrypt --normalise" + key + folder_ + "in.csv " + folder_ + "t.enc");
  ASSERT_EQ(enc.status, 0) << enc.output;
  EXPECT_NE(enc.output.find("removed 2 carriage returns and the byte-order mark"), std::string::npos) << enc.output;
  ASSERT_EQ(Varnel("tables decrypt" + key + folder_ + "t.enc " + folder_ + "back.csv").status, 0);
  // The CR inside quotes is data and stays; the missing last line feed is added.
  EXPECT_EQ(ReadFile(folder_ + "back.csv"), "A,1\nB,\"x\r\ny\"\nC,3\n");
}

// The folder form works on the six names: the sample data deciphers to the
// build's plain tables and enciphers back to the same bytes.
TEST_F(VarnelTablesTest, FolderFormRoundTripsTheSixTables) {
  const std::string sample = VN_SAMPLE_DATA_DIR;
  const std::string key = " --key-file " + sample + "TableFileKey.txt ";
  std::filesystem::create_directories(folder_ + "plain");
  std::filesystem::create_directories(folder_ + "enc");
  ToolRun dec = Varnel("tables decrypt" + key + sample + " " + folder_ + "plain");
  ASSERT_EQ(dec.status, 0) << dec.output;
  ToolRun enc = Varnel("tables encrypt" + key + folder_ + "plain " + folder_ + "enc");
  ASSERT_EQ(enc.status, 0) << enc.output;
  for (const char* table : {"ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(ReadFile(folder_ + "plain/" + table + ".csv"),
              ReadFile(std::string(VN_BINARY_DIR) + "data/plain/" + table + ".csv"));
    EXPECT_EQ(ReadFile(folder_ + "enc/" + table + ".csv.enc"), ReadFile(sample + table + ".csv.enc"));
  }
  EXPECT_EQ(Names(folder_ + "enc").size(), 6u);
  // Written under a temporary name, the tables still get the permissions
  // of any new file in the folder.
  WriteFile(folder_ + "enc/reference", "x");
  EXPECT_EQ(std::filesystem::status(folder_ + "enc/Lists.csv.enc").permissions(),
            std::filesystem::status(folder_ + "enc/reference").permissions());
  std::filesystem::remove(folder_ + "enc/reference");

  // One plain table missing: it is named, the other five are written.
  std::filesystem::remove(folder_ + "plain/Code.csv");
  std::filesystem::remove_all(folder_ + "enc");
  std::filesystem::create_directories(folder_ + "enc");
  ToolRun partial = Varnel("tables encrypt" + key + folder_ + "plain " + folder_ + "enc");
  EXPECT_EQ(partial.status, 1);
  EXPECT_NE(partial.output.find("cannot open " + folder_ + "plain/Code.csv"), std::string::npos) << partial.output;
  EXPECT_EQ(Names(folder_ + "enc").size(), 5u);
  // The output folder must exist.
  ToolRun missing = Varnel("tables decrypt" + key + sample + " " + folder_ + "absent");
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "absent"));
}

// Broken folders through the command: each finding with file and row, and
// the exit status; the same in the JSON report.
TEST_F(VarnelTablesTest, CheckReportsTheLintFindings) {
  const std::string lists = ReadFile(std::string(VN_BINARY_DIR) + "data/plain/Lists.csv");
  std::string crlf;
  for (char c : lists) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const int64_t listRows = std::count(lists.begin(), lists.end(), '\n');
  const struct {
    const char* name;
    std::map<std::string, std::string> replace;
    std::string text;  // expected in the text report
    const char* code;  // the first finding's code in the JSON report
    const char* file;
    int64_t row;
  } cases[] = {
      {"crlf", {{"Lists", crlf}}, "error    Lists.csv.enc row 1: " + std::to_string(listRows) + " rows end with a carriage return",
       "carriage-return", "Lists.csv.enc", 1},
      {"bom", {{"ValidationLists", "\xEF\xBB\xBF" + ReadFile(std::string(VN_BINARY_DIR) + "data/plain/ValidationLists.csv")}},
       "error    ValidationLists.csv.enc row 1: the text starts with a byte-order mark", "byte-order-mark",
       "ValidationLists.csv.enc", 1},
      {"absent list", {{"RuleDefs", "TRUE,True,,,,,\nR,DataItemInList,Diagnosis,1,1,,NoSuchList\n"}},
       "error    RuleDefs.csv.enc row 2: rule \"R\" names the list \"NoSuchList\"", "missing-list", "RuleDefs.csv.enc", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteGoodFolder(c.replace);
    ToolRun text = Varnel("tables check " + folder_);
    EXPECT_EQ(text.status, 1) << text.output;
    EXPECT_NE(text.output.find(c.text), std::string::npos) << text.output;

    ToolRun json = Varnel("tables check --json " + folder_);
    EXPECT_EQ(json.status, 1);
    rapidjson::Document report;
    report.Parse(json.output.c_str());
    ASSERT_FALSE(report.HasParseError()) << json.output;
    EXPECT_FALSE(report["ok"].GetBool());
    const rapidjson::Value& first = report["findings"][0];
    EXPECT_STREQ(first["severity"].GetString(), "error");
    EXPECT_STREQ(first["code"].GetString(), c.code);
    EXPECT_STREQ(first["file"].GetString(), c.file);
    EXPECT_EQ(first["row"].GetInt64(), c.row);
  }
}

// --key-file, then VN_TABLE_FILE_KEY, then the folder's TableFileKey.txt;
// the report names where the key came from, never the key.
TEST_F(VarnelTablesTest, KeyPrecedenceIsStatedAndNamed) {
  WriteGoodFolder();  // its TableFileKey.txt holds the right key
  WriteFile(folder_ + "good.txt", std::string(kKey) + "\n");
  WriteFile(folder_ + "bad.txt", "Other key 15 ch\n");
  const struct {
    const char* name;
    std::string keyFile;
    std::string variable;
    int status;
    std::string origin;
  } cases[] = {
      {"folder", "", "", 0, "Key: from the key file " + folder_ + "TableFileKey.txt"},
      {"variable over folder", "", "Other key 15 ch", 1, "Key: from the environment variable VN_TABLE_FILE_KEY"},
      {"key file over variable", folder_ + "good.txt", "Other key 15 ch", 0,
       "Key: from the key file " + folder_ + "good.txt given with --key-file"},
      {"key file over folder", folder_ + "bad.txt", "", 1,
       "Key: from the key file " + folder_ + "bad.txt given with --key-file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = Varnel("tables check " + (c.keyFile.empty() ? "" : "--key-file " + c.keyFile + " ") + folder_,
                         c.variable);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.origin), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("key 15 ch"), std::string::npos) << "the key must never be printed";
    EXPECT_EQ(run.output.find(kKey), std::string::npos);
  }
  ToolRun shadowed = Varnel("tables check " + folder_, "Other key 15 ch");
  EXPECT_NE(shadowed.output.find("note: VN_TABLE_FILE_KEY is set, so " + folder_ + "TableFileKey.txt is not used"),
            std::string::npos)
      << shadowed.output;
}

// Every subcommand has --help; a usage error is one line and a hint; a
// report that cannot be written is a failure.
TEST_F(VarnelTablesTest, CommandLineConventions) {
  for (const char* sub : {"encrypt", "decrypt", "check"}) {
    SCOPED_TRACE(sub);
    ToolRun help = Varnel(std::string("tables ") + sub + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find(std::string("Usage: varnel tables ") + sub), std::string::npos) << help.output;
    ToolRun wrong = Varnel(std::string("tables ") + sub + " --no-such-option");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(std::count(wrong.output.begin(), wrong.output.end(), '\n'), 2) << wrong.output;
    EXPECT_NE(wrong.output.find(std::string("Run 'varnel tables ") + sub + " --help' for the options."),
              std::string::npos)
        << wrong.output;
  }
  WriteGoodFolder();
  EXPECT_EQ(Varnel("tables check --data=" + folder_).status, 0);
  EXPECT_EQ(Varnel("tables check " + folder_ + " >/dev/full").status, 1);
}

}  // namespace
}  // namespace vn
