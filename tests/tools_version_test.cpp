// varnel --version: the plug-in's version, as its exports report it, and
// the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

#include "plugin/iprocessor.h"

namespace vn {
namespace {

TEST(VarnelVersionTest, PrintsThePluginVersionAndTheBuild) {
  std::FILE* pipe = ::popen("'" VN_VARNEL_PATH "' --version", "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 512> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string prefix = "varnel VN_2122 " + std::to_string(CS_VersionMjr()) + "." +
                             std::to_string(CS_VersionMnr()) + " (";
  EXPECT_EQ(output.substr(0, prefix.size()), prefix) << output;
  // "(revision, build type, compiler)" and one line.
  EXPECT_EQ(output.substr(output.size() - 2), ")\n") << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), ','), 2) << output;
}

}  // namespace
}  // namespace vn
