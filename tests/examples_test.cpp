// Every mode's example requests (examples/<mode>.jsonl) grouped by the
// plug-in prepared on the sample data, each reply compared byte for byte
// with the reply worked out by hand (examples/<mode>.expected.jsonl).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testsupport.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

constexpr char kRequestSuffix[] = ".jsonl";
constexpr char kExpectedSuffix[] = ".expected.jsonl";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The modes that have both an example file and its expected replies.
std::vector<std::string> ExampleModes() {
  std::vector<std::string> modes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(test::SourceDir() + "examples", error)) {
    std::string file = entry.path().filename().string();
    if (!EndsWith(file, kRequestSuffix) || EndsWith(file, kExpectedSuffix)) continue;
    std::string mode = file.substr(0, file.size() - std::string(kRequestSuffix).size());
    if (fs::exists(entry.path().parent_path() / (mode + kExpectedSuffix))) modes.push_back(mode);
  }
  std::sort(modes.begin(), modes.end());
  return modes;
}

// The lines of a file, without line ends; blank lines are kept so that line
// numbers match the file, and trailing blank lines are dropped.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) lines.pop_back();
  return lines;
}

class ExamplesTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ExamplesTest, RepliesMatchByteForByte) {
  ASSERT_TRUE(test::PrepareSampleData()) << "the sample data does not prepare every mode";
  const fs::path folder = test::SourceDir() + "examples";
  const std::string requestFile = GetParam() + kRequestSuffix;
  const std::vector<std::string> requests = ReadLines(folder / requestFile);
  const std::vector<std::string> expected = ReadLines(folder / (GetParam() + kExpectedSuffix));
  EXPECT_EQ(requests.size(), expected.size()) << "examples/" << requestFile
                                              << " and its expected replies differ in line count";
  const std::size_t count = std::min(requests.size(), expected.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (requests[i].empty() && expected[i].empty()) continue;
    EXPECT_EQ(test::GroupThroughExports(requests[i]), expected[i])
        << "examples/" << requestFile << " line " << (i + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ExamplesTest, ::testing::ValuesIn(ExampleModes()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExamplesTest);

}  // namespace
}  // namespace vn
