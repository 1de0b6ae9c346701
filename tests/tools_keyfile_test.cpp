// --key-file on the commands that prepare: which key wins (the key file,
// then VN_TABLE_FILE_KEY, then the folder's TableFileKey.txt), and a key
// that fails named by where it came from, never quoted.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refdata/tablefiles.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWrongKey = "Not-the-key-15!";  // 15 characters, not the sample's key

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::path(::testing::TempDir()) /
            ("keyfile_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::unsetenv("VN_TABLE_FILE_KEY");
    sampleKey_ = FirstLine(test::SampleDataDir() + "TableFileKey.txt");
    ASSERT_EQ(sampleKey_.size(), 15u);
    Write("good.txt", sampleKey_ + "\n");
    Write("wrong.txt", std::string(kWrongKey) + "\n");
    // Two copies of the sample tables: one whose TableFileKey.txt holds the
    // right key, one whose holds a wrong one.
    for (const char* folder : {"right", "wrongkey"}) {
      fs::create_directories(dir_ + folder);
      for (const char* name : kTableFileNames) {
        fs::copy_file(test::SampleDataDir() + name, dir_ + folder + "/" + name);
      }
    }
    Write("right/TableFileKey.txt", sampleKey_ + "\n");
    Write("wrongkey/TableFileKey.txt", std::string(kWrongKey) + "\n");
    Write("one.jsonl", FirstLine(std::string(VN_SOURCE_DIR) + "examples/apc.jsonl") + "\n");
  }
  void TearDown() override {
    ::unsetenv("VN_TABLE_FILE_KEY");
    fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + name, std::ios::binary) << text;
  }
  // `arguments` with "@" standing for the scratch folder.
  test::CommandRun Varnel(std::string arguments) {
    for (std::size_t at; (at = arguments.find('@')) != std::string::npos;) arguments.replace(at, 1, dir_);
    return test::RunVarnel(arguments, dir_);
  }

  std::string dir_;
  std::string sampleKey_;
};

TEST_F(KeyFileTest, TheKeyFileWinsOverTheEnvironmentWhichWinsOverTheFolder) {
  struct Case {
    const char* name;
    const char* folder;       // whose TableFileKey.txt: "right" or "wrongkey"
    const char* environment;  // "good", "wrong", "short" or "" (not set)
    const char* keyFile;      // --key-file: "good.txt", "wrong.txt", "none.txt" or ""
    int status;
    std::string origin;  // part of standard error when the key failed
  };
  const std::vector<Case> cases = {
      {"the folder's key when nothing else is given", "right", "", "", 0, ""},
      {"the environment over the folder's key", "wrongkey", "good", "", 0, ""},
      {"the key file over the environment", "right", "wrong", "good.txt", 0, ""},
      {"a wrong key file is not saved by the environment", "right", "good", "wrong.txt", 1,
       "the key file " + dir_ + "wrong.txt given with --key-file"},
      {"a wrong environment is not saved by the folder", "right", "wrong", "", 1,
       "the environment variable VN_TABLE_FILE_KEY"},
      {"a wrong key in the folder", "wrongkey", "", "", 1, "the key file " + dir_ + "wrongkey/TableFileKey.txt"},
      {"a key file that is missing", "right", "good", "none.txt", 1, "the key file " + dir_ + "none.txt cannot be opened"},
      {"a short key in the environment", "right", "short", "", 1, "(environment variable VN_TABLE_FILE_KEY)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string environment = std::string(c.environment) == "good"    ? sampleKey_
                                    : std::string(c.environment) == "wrong" ? std::string(kWrongKey)
                                    : std::string(c.environment) == "short" ? std::string("short key")
                                                                            : std::string();
    if (environment.empty()) {
      ::unsetenv("VN_TABLE_FILE_KEY");
    } else {
      ::setenv("VN_TABLE_FILE_KEY", environment.c_str(), 1);
    }
    std::string arguments = std::string("schema --data @") + c.folder;
    if (*c.keyFile != '\0') arguments += std::string(" --key-file @") + c.keyFile;
    const test::CommandRun run = Varnel(arguments);
    EXPECT_EQ(run.Status, c.status) << run.Err;
    if (c.status == 0) {
      EXPECT_EQ(run.Out.rfind("{\"SchemaHeader\"", 0), 0u);
      continue;
    }
    EXPECT_NE(run.Err.find("preparation with the data folder"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(c.origin), std::string::npos) << run.Err;
    for (const std::string& key : {sampleKey_, std::string(kWrongKey)}) {
      EXPECT_EQ(run.Err.find(key), std::string::npos) << "the key was printed";
      EXPECT_EQ(run.Out.find(key), std::string::npos) << "the key was printed";
    }
  }
}

// Every command that prepares takes --key-file; compare takes one for both
// folders or one for each, in the order of --data.
TEST_F(KeyFileTest, EveryCommandThatPreparesNamesTheKeyFileThatFailed) {
  struct Case {
    std::string arguments;
    int status;
    std::string named;  // part of standard error, when the status is 1
  };
  const std::string wrong = "the key file " + dir_ + "wrong.txt given with --key-file";
  const std::vector<Case> cases = {
      {"group --data @right --key-file @wrong.txt @one.jsonl", 1, wrong},
      {"group --data @wrongkey --key-file @good.txt @one.jsonl", 0, ""},
      // The hint runs the check with the same key.
      {"group --data @right --key-file @wrong.txt @one.jsonl", 1,
       "run 'varnel tables check --key-file " + dir_ + "wrong.txt " + dir_ + "right/'"},
      {"explain --data @right --key-file @wrong.txt @one.jsonl", 1, wrong},
      {"explain --data @wrongkey --key-file @good.txt @one.jsonl", 0, ""},
      {"compare --data @right --data @right --key-file @wrong.txt @one.jsonl", 1, wrong},
      {"compare --data @wrongkey --data @wrongkey --key-file @good.txt @one.jsonl", 0, ""},
      {"compare --data @wrongkey --data @right --key-file @good.txt --key-file @wrong.txt @one.jsonl", 1,
       "data folder '" + dir_ + "right' failed"},
      {"compare --data @wrongkey --data @right --key-file @good.txt --key-file @wrong.txt @one.jsonl", 1, wrong},
      {"compare --data @right --data @right --key-file @good.txt --key-file @good.txt --key-file @good.txt "
       "@one.jsonl",
       2, ""},
      {"serve --data @right --key-file @wrong.txt --listen 127.0.0.1:0", 1, wrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandRun run = Varnel(c.arguments);
    EXPECT_EQ(run.Status, c.status) << run.Err;
    if (c.status == 1) {
      EXPECT_NE(run.Err.find(c.named), std::string::npos) << run.Err;
    }
    EXPECT_EQ(run.Err.find(kWrongKey), std::string::npos) << "the key was printed";
    EXPECT_EQ(run.Err.find(sampleKey_), std::string::npos) << "the key was printed";
  }
}

}  // namespace
}  // namespace vn
