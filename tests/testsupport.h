// Helpers shared by the tests: where the sample data lives, grouping one
// request through the exported interface, and a one-time preparation of the
// plug-in on the sample data.
#ifndef VN_TESTS_TESTSUPPORT_H_
#define VN_TESTS_TESTSUPPORT_H_

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/iprocessor.h"

namespace vn::test {

// The enciphered sample data folder, with its trailing separator.
inline std::string SampleDataDir() { return VN_SAMPLE_DATA_DIR; }

// The source tree, with its trailing separator.
inline std::string SourceDir() { return VN_SOURCE_DIR; }

// The reply to `request` through CS_Process, without its NUL. The buffer
// grows until the whole reply fits, as a host would do it.
inline std::string GroupThroughExports(const std::string& request) {
  std::vector<char> buffer(4096);
  for (;;) {
    unsigned int size = static_cast<unsigned int>(buffer.size());
    unsigned int result = CS_Process(nullptr, request.c_str(), buffer.data(), size);
    if (result == 0) return std::string();
    if (result < size) return std::string(buffer.data(), result - 1);
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

// The schema through CS_GetSchema, without its NUL.
inline std::string SchemaThroughExports() {
  unsigned int length = CS_GetSchema(nullptr, 0);
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  CS_GetSchema(buffer.data(), static_cast<unsigned int>(buffer.size()));
  return std::string(buffer.data(), length);
}

// Prepares the plug-in once per test process on the sample data, with the
// key taken from the data folder's TableFileKey.txt (VN_TABLE_FILE_KEY is
// unset for the call and restored after it). Returns CS_Prepare's result;
// later calls return the first result without preparing again.
inline bool PrepareSampleData() {
  static const bool prepared = [] {
    std::optional<std::string> saved;
    if (const char* value = std::getenv("VN_TABLE_FILE_KEY")) saved = value;
    ::unsetenv("VN_TABLE_FILE_KEY");
    bool result = CS_Prepare(SampleDataDir().c_str());
    if (saved) ::setenv("VN_TABLE_FILE_KEY", saved->c_str(), 1);
    return result;
  }();
  return prepared;
}

// The whole content of a file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The six tables of a data folder by name (the files are <name>.csv.enc,
// the readable sample data's folders data/sample/<name>/), in load order.
inline constexpr const char* kTableNames[] = {"ValidationLists", "Lists",       "RuleDefs",
                                              "TriggerAndRulesToHrg", "Combination", "Code"};

// Every example request of every mode (examples/<mode>.jsonl), blank lines
// left out, in a fixed order.
inline std::vector<std::string> ExampleRequests() {
  std::vector<std::string> requests;
  for (const char* mode : {"acc", "apc", "em", "nac", "ncc", "nrd", "pcc"}) {
    std::ifstream in(SourceDir() + "examples/" + mode + ".jsonl", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (line.find_first_not_of(" \t\r") != std::string::npos) requests.push_back(line);
    }
  }
  return requests;
}

// The row (1-based, header included) of the deciphered sample table
// `table` ("RuleDefs") that begins with `start`, found in its readable
// source: the fragments of data/sample/<table>/ joined in file-name order,
// one row a line. -1 when no row begins so.
inline int SampleRowOf(const std::string& table, const std::string& start) {
  std::vector<std::filesystem::path> parts;
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "data/sample/" + table)) {
    if (entry.path().extension() == ".csv") parts.push_back(entry.path());
  }
  std::sort(parts.begin(), parts.end());
  int row = 0;
  for (const auto& part : parts) {
    std::ifstream in(part);
    for (std::string line; std::getline(in, line);) {
      ++row;
      if (line.rfind(start, 0) == 0) return row;
    }
  }
  return -1;
}

// What one run of `varnel` gave.
struct CommandRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the built `varnel` with `arguments` (a shell word list) and keeps
// its exit status, standard output and standard error.
inline CommandRun RunVarnel(const std::string& arguments, const std::string& scratchDir) {
  static std::atomic<int> calls{0};
  const std::string stem = scratchDir + "run_" + std::to_string(::getpid()) + "_" + std::to_string(++calls);
  const std::string out = stem + ".out", err = stem + ".err";
  const std::string command =
      std::string("'") + VN_VARNEL_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  CommandRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadWholeFile(out), ReadWholeFile(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

}  // namespace vn::test

#endif  // VN_TESTS_TESTSUPPORT_H_
