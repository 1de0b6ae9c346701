// The request-length limit, VN_MAX_REQUEST_BYTES, seen through `varnel
// group` in a process of its own (the setting is read once per process).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/testsupport.h"

namespace vn {
namespace {

// The replies of `varnel group` to the one-line file `request`, under the
// given environment assignment; `status` is its exit status.
std::string GroupWith(const std::string& assignment, const std::string& request, int status) {
  const std::string stem = ::testing::TempDir() + "limits_" + std::to_string(::getpid());
  std::ofstream(stem + ".in", std::ios::binary) << request << "\n";
  std::string folder = test::SampleDataDir();
  folder.pop_back();
  const std::string command = "env " + assignment + " '" VN_VARNEL_PATH "' group --data '" + folder +
                              "' --force '" + stem + ".in' >'" + stem + ".out' 2>/dev/null";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, status) << command;
  std::ifstream in(stem + ".out", std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  std::remove((stem + ".in").c_str());
  std::remove((stem + ".out").c_str());
  return out.str();
}

TEST(RequestLimitTest, ARequestLongerThanTheLimitIsAnsweredEmpty) {
  // 60 bytes of request, then blanks (allowed after the root value) up to
  // exactly 100 bytes.
  std::string request = R"({"Group":"XYZ","Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})";
  ASSERT_EQ(request.size(), 60u);
  request.append(100 - request.size(), ' ');
  const std::string grouped =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
      R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
      R"("Episodes":[{"Id":"E1","Success":false}]})"
      "\n";
  // varnel's exit status 3 tells that a line was answered "{}".
  const struct {
    const char* assignment;
    std::string reply;
    int status;
  } cases[] = {
      {"VN_MAX_REQUEST_BYTES=100", grouped, 0},   // exactly the limit
      {"VN_MAX_REQUEST_BYTES=99", "{}\n", 3},      // one byte beyond it
      {"-u VN_MAX_REQUEST_BYTES", grouped, 0},    // the default, 64 MiB
      {"VN_MAX_REQUEST_BYTES=ten", grouped, 0},   // not a number: the default
      {"VN_MAX_REQUEST_BYTES=0", grouped, 0},     // not positive: the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    EXPECT_EQ(GroupWith(c.assignment, request, c.status), c.reply);
  }
}

}  // namespace
}  // namespace vn
