// What each mode needs, against what `varnel tables check` says: every name
// some mode binds is dropped from the sample data in turn, and the tool's
// verdict on each method must be what the method's own preparation reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "modes/registry.h"
#include "refdata/needs.h"
#include "refdata/referencedata.h"
#include "refdata/tablefilewriter.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

constexpr const char* kKey = "Needs key 15 ch";  // 15 characters

using Table = std::vector<std::vector<std::string>>;  // rows of fields

Table ReadPlainTable(const std::string& name) {
  std::ifstream in(std::string(VN_BINARY_DIR) + "data/plain/" + name + ".csv", std::ios::binary);
  Table rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string>& fields = rows.emplace_back();
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
  }
  return rows;
}

std::string Join(const Table& rows) {
  std::string text;
  for (const auto& fields : rows) {
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
    text += '\n';
  }
  return text;
}

// The code type a trigger row is filed under (the loader files the
// "Combination" rows of the Core and URad sets as "OPCS").
std::string FiledCodeType(const std::vector<std::string>& row) {
  const bool opcs = row[1] == "Combination" && (row[0].starts_with("Core") || row[0].starts_with("URad"));
  return opcs ? "OPCS" : row[1];
}

// The sample tables without `need`: a list is renamed, in the lists and in
// the rules that name it, so that the tables still load; trigger rows are
// left out. A set needed only when present keeps one row of another code
// type, so that it is there without the code type.
std::map<std::string, Table> WithoutNeed(const Need& need) {
  std::map<std::string, Table> tables;
  for (const char* name : test::kTableNames) tables[name] = ReadPlainTable(name);
  const std::string dropped = std::string(need.Name) + "-dropped";
  if (need.Kind == NeedKind::kList) {
    for (auto& row : tables["Lists"]) {
      if (row[0] == need.Name) row[0] = dropped;
    }
    for (auto& row : tables["RuleDefs"]) {
      if (row.size() == 7 && row[6] == need.Name) row[6] = dropped;
    }
    return tables;
  }
  Table kept;
  const std::vector<std::string>* example = nullptr;
  Table& triggers = tables["TriggerAndRulesToHrg"];
  for (std::size_t r = 0; r < triggers.size(); ++r) {
    const auto& row = triggers[r];
    const bool match = r > 0 && row[0] == need.Name && FiledCodeType(row) == need.CodeType &&
                       (need.Kind != NeedKind::kTriggerList || row[2] == need.Value);
    if (!match) {
      kept.push_back(row);
    } else if (example == nullptr) {
      example = &row;
    }
  }
  if (need.Kind == NeedKind::kTriggerMapIfSet && example != nullptr) {
    std::vector<std::string> other = *example;
    other[1] = "Elsewhere";
    kept.push_back(other);
  }
  // A trigger value goes alone: its set and code type stay.
  if (need.Kind == NeedKind::kTriggerList && example != nullptr) {
    std::vector<std::string> other = *example;
    other[2] = "Elsewhere";
    kept.push_back(other);
  }
  triggers = std::move(kept);
  return tables;
}

struct ToolVerdict {
  std::string line;          // "prepares" or "DOES NOT PREPARE"
  std::string firstFailing;  // the text after "first failing lookup: ", or empty
};

std::map<std::string, ToolVerdict> ToolVerdicts(const std::string& output) {
  std::map<std::string, ToolVerdict> verdicts;
  std::stringstream lines(output.substr(output.find("\nGrouping methods:\n")));
  std::string line;
  std::string current;
  const std::string failing = "       first failing lookup: ";
  while (std::getline(lines, line)) {
    if (line.starts_with(failing)) {
      verdicts[current].firstFailing = line.substr(failing.size());
    } else if (line.size() > 7 && line.starts_with("  ") && line[2] != ' ' && line[2] != '(') {
      current = line.substr(2, line.find(' ', 2) - 2);
      verdicts[current].line = line.substr(7);
    }
  }
  return verdicts;
}

std::string RunCheck(const std::string& folder) {
  std::string command = "env -u VN_TABLE_FILE_KEY '" VN_VARNEL_PATH "' tables check '" + folder + "' 2>&1";
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  ::pclose(pipe);
  return output;
}

// Every name any mode binds, each once.
std::vector<Need> AllNeeds() {
  std::vector<Need> needs;
  for (const auto& mode : MakeModeSet()) {
    for (const Need& need : mode->Describe().Needs) {
      if (std::find(needs.begin(), needs.end(), need) == needs.end()) needs.push_back(need);
    }
  }
  return needs;
}

// Whether the tables without `dropped` lack `need`: the name itself, or a
// trigger value under a dropped set and code type.
bool Covers(const Need& dropped, const Need& need) {
  if (dropped == need) return true;
  return dropped.Kind == NeedKind::kTriggerMap && need.Kind == NeedKind::kTriggerList &&
         dropped.Name == need.Name && dropped.CodeType == need.CodeType;
}

std::string Label(const Need& need) {
  std::string label(need.Name);
  if (!need.CodeType.empty()) label += " / " + std::string(need.CodeType);
  if (!need.Value.empty()) label += " / " + std::string(need.Value);
  return label;
}

TEST(ModeNeedsTest, EveryModePreparesOnTheSampleData) {
  ReferenceData data;
  ASSERT_TRUE(data.Load(VN_SAMPLE_DATA_DIR));
  for (const auto& mode : MakeModeSet()) {
    EXPECT_TRUE(mode->Prepare(data)) << mode->Name();
    EXPECT_EQ(mode->FirstMissing(), nullptr) << mode->Name();
  }
}

TEST(ModeNeedsTest, TheToolSaysWhatPreparationReportsForEachDroppedName) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vn_needs_" + std::to_string(::getpid()));
  const std::vector<Need> needs = AllNeeds();
  ASSERT_GT(needs.size(), 30u);
  for (const Need& dropped : needs) {
    SCOPED_TRACE(Label(dropped));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string() + "/";
    for (const auto& [name, rows] : WithoutNeed(dropped)) {
      ASSERT_TRUE(WriteTableFile(folder + name + ".csv.enc", kKey, Join(rows)));
    }
    std::ofstream(folder + "TableFileKey.txt") << kKey << "\n";

    ReferenceData data;
    ASSERT_TRUE(data.Load(folder, kKey)) << "the tables without the name must still load";
    ASSERT_FALSE(HasNeed(data, dropped));
    const std::map<std::string, ToolVerdict> tool = ToolVerdicts(RunCheck(folder));

    int failing = 0;
    for (const auto& mode : MakeModeSet()) {
      const bool prepared = mode->Prepare(data);
      const Need* first = mode->FirstMissing();
      // By the rules: a mode that binds the dropped name (or a trigger
      // value under it) stops at the first of them it binds; any other
      // mode prepares.
      const auto& own = mode->Describe().Needs;
      const auto lacking = std::find_if(own.begin(), own.end(), [&](const Need& n) { return Covers(dropped, n); });
      const bool binds = lacking != own.end();
      EXPECT_EQ(prepared, !binds) << mode->Name();
      if (binds) {
        ++failing;
        ASSERT_NE(first, nullptr) << mode->Name();
        EXPECT_EQ(*first, *lacking) << mode->Name();
      }

      ASSERT_TRUE(tool.contains(mode->Name())) << mode->Name();
      const ToolVerdict& said = tool.at(mode->Name());
      EXPECT_EQ(said.line, prepared ? "prepares" : "DOES NOT PREPARE") << mode->Name();
      EXPECT_EQ(said.firstFailing, first == nullptr ? "" : DescribeNeed(data, *first)) << mode->Name();
    }
    EXPECT_GE(failing, 1);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vn
