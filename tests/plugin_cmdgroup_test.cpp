// `varnel group` and `varnel schema`: replies line by line in input order,
// on one thread or several, and clear failures.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testsupport.h"
#include "tests/varnelrun.h"

namespace vn {
namespace {

using Outcome = test::VarnelOutcome;
using test::Varnel;

std::string WriteFile(const std::string& name, const std::string& text) { return test::WriteScratch(name, text); }

std::string UnknownRequest(const std::string& id) {
  return R"({"Group":"XYZ","Spell":{"Episodes":[{"Id":")" + id + R"("}]}})";
}

std::string UnknownReply(const std::string& id) {
  return R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
         R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":")" +
         id + R"(","Success":false}]})";
}

std::string DataArgument() { return test::SampleDataArgument(); }

TEST(VarnelGroupTest, OneReplyPerRequestLineInOrder) {
  std::string input = UnknownRequest("E1") + "\n" + "not json\n" + "\n   \n" + UnknownRequest("E2") + "\r\n" +
                      UnknownRequest("E3");  // no final line feed
  std::string path = WriteFile("group_in.jsonl", input);
  // Output line n answers input line n: the line that is not JSON and the
  // two blank lines are answered {}; the unreadable line gives status 3.
  std::string expected =
      UnknownReply("E1") + "\n{}\n{}\n{}\n" + UnknownReply("E2") + "\n" + UnknownReply("E3") + "\n";
  Outcome fromFile = Varnel("group " + DataArgument() + " '" + path + "'");
  EXPECT_EQ(fromFile.status, 3) << fromFile.err;
  EXPECT_NE(fromFile.err.find("line 2: not a request the plug-in can read"), std::string::npos) << fromFile.err;
  EXPECT_EQ(fromFile.out, expected);
  Outcome fromStdin = Varnel("group " + DataArgument() + " - <'" + path + "'");
  EXPECT_EQ(fromStdin.out, expected);
  std::remove(path.c_str());

  // Many lines on several threads keep their order, across many batches
  // read ahead while others are grouped and written; a reply longer than
  // the first buffer grows it. Every thousandth line cannot be read: it is
  // answered {} in its place, and the summary names its line number.
  std::string many, manyExpected;
  for (int i = 0; i < 5000; ++i) {
    if (i % 1000 == 999) {
      many += "{\"Group\":\n";
      manyExpected += "{}\n";
      continue;
    }
    std::string id = "E";
    id += std::to_string(i);
    if (i == 4321) id.append(100000, 'x');
    many += UnknownRequest(id) + "\n";
    manyExpected += UnknownReply(id) + "\n";
  }
  path = WriteFile("group_many.jsonl", many);
  for (const char* jobs : {"1", "2", "3", "16"}) {
    Outcome threaded = Varnel("group --jobs " + std::string(jobs) + " " + DataArgument() + " '" + path + "'");
    EXPECT_EQ(threaded.status, 3) << jobs << ": " << threaded.err;
    EXPECT_TRUE(threaded.out == manyExpected) << jobs;
    EXPECT_NE(threaded.err.find("5 unreadable lines (1000, 2000, 3000, 4000, 5000)"), std::string::npos)
        << jobs << ": " << threaded.err;
  }
  std::remove(path.c_str());
}

TEST(VarnelGroupTest, FailuresExitWithAMessage) {
  struct Case {
    std::string arguments;
    int status;
    std::string message;  // part of standard error
  };
  const std::string missing = test::SampleDataDir() + "no-such-folder";
  const std::vector<Case> cases = {
      {"group", 2, "--data DIR is required"},
      {"group --data", 2, "--data: 1 required DIR missing"},
      {"group " + DataArgument() + " --jobs 0", 2, "--jobs: Value 0 not in range 1 to 256"},
      {"group " + DataArgument() + " --jobs=x", 2, "--jobs"},
      {"group " + DataArgument() + " a.jsonl b.jsonl", 2, "not expected: b.jsonl"},
      {"group " + DataArgument() + " --no-such-option", 2, "--no-such-option"},
      {"group " + DataArgument() + " in.csv", 2, "a CSV extract needs --mode MODE"},
      {"group " + DataArgument() + " '" + missing + "/in.jsonl'", 1, "cannot open"},
      {"group --data '" + missing + "' </dev/null", 1, "preparation with the data folder"},
      {"schema --data '" + missing + "'", 1, "preparation with the data folder"},
      {"schema " + DataArgument() + " extra", 2, "not expected: extra"},
      {"schema", 2, "--data DIR is required"},
      {"frobnicate", 2, "unknown command 'frobnicate'"},
      {"--no-such-option", 2, "--no-such-option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome run = Varnel(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 2) {
      // A hint, not the whole usage.
      EXPECT_NE(run.err.find("--help' for the"), std::string::npos) << run.err;
      EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    }
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(VarnelGroupTest, AnOutputThatCannotBeWrittenFailsTheRun) {
  // /dev/full takes nothing: every command that writes to standard output
  // must say so in its exit status.
  const std::string examples = test::SourceDir() + "examples/apc.jsonl";
  for (const std::string& arguments :
       {"group " + DataArgument() + " '" + examples + "'", "schema " + DataArgument(), std::string("--version"),
        std::string("group --help")}) {
    SCOPED_TRACE(arguments);
    std::string command = std::string("'") + VN_VARNEL_PATH + "' " + arguments + " >/dev/full 2>/dev/null";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
  }
}

TEST(VarnelSchemaTest, PrintsTheSchemaOnOneLine) {
  Outcome run = Varnel("schema " + DataArgument());
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
  EXPECT_EQ(run.out.rfind(R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},)", 0), 0u);
}

}  // namespace
}  // namespace vn
