// varnel tables encrypt / decrypt / check, run as a user would run them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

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

  // Runs varnel with the key variable cleared, so that only key files count.
  ToolRun Varnel(const std::string& arguments) {
    std::string command = "env -u VN_TABLE_FILE_KEY '" VN_VARNEL_PATH "' " + arguments + " 2>&1";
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
  ToolRun enc = Varnel("tables encrypt " + folder_ + "in.csv " + folder_ + "out/t.csv.enc");
  ASSERT_EQ(enc.status, 0) << enc.output;
  EXPECT_EQ(std::filesystem::file_size(folder_ + "out/t.csv.enc"), 24u);
  // The key file beside the input was used; decrypt names it explicitly.
  ToolRun dec = Varnel("tables decrypt --key-file " + folder_ + "TableFileKey.txt " + folder_ + "out/t.csv.enc " +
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
      {"one file only", "tables encrypt " + folder_ + "in.csv", 2, "expected an input and an output file"},
      {"unknown option", "tables decrypt --key " + folder_ + "in.csv " + folder_ + "o.csv", 2, "unknown option"},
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
      {"wrong key", {}, nullptr, "Other key 15 ch", {"probably not the key"}},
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

}  // namespace
}  // namespace vn
