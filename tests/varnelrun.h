// Running the built `varnel` from a test: its exit status and what it wrote,
// and scratch files with names no other test process uses.
#ifndef VN_TESTS_VARNELRUN_H_
#define VN_TESTS_VARNELRUN_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/testsupport.h"

namespace vn::test {

struct VarnelOutcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A path in the test's temporary folder, unique to this process.
inline std::string ScratchPath(const std::string& name) {
  return ::testing::TempDir() + "varnel_" + std::to_string(::getpid()) + "_" + name;
}

inline std::string WriteScratch(const std::string& name, const std::string& text) {
  std::string path = ScratchPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs `varnel arguments` through the shell (arguments are shell words).
inline VarnelOutcome Varnel(const std::string& arguments) {
  static int calls = 0;  // ctest runs the tests of a file side by side: unique names
  const std::string stem = ScratchPath("run" + std::to_string(++calls));
  const std::string out = stem + ".out", err = stem + ".err";
  std::string command = std::string("'") + VN_VARNEL_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  int raw = std::system(command.c_str());
  VarnelOutcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return outcome;
}

// The sample data folder without its trailing separator (the tool adds it).
inline std::string SampleDataArgument() {
  std::string folder = SampleDataDir();
  folder.pop_back();
  return "--data '" + folder + "' --force";
}

}  // namespace vn::test

#endif  // VN_TESTS_VARNELRUN_H_
