// Helpers shared by the tests: where the sample data lives, grouping one
// request through the exported interface, and a one-time preparation of the
// plug-in on the sample data.
#ifndef VN_TESTS_TESTSUPPORT_H_
#define VN_TESTS_TESTSUPPORT_H_

#include <cstdlib>
#include <optional>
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

}  // namespace vn::test

#endif  // VN_TESTS_TESTSUPPORT_H_
