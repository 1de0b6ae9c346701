// Where the benchmarks find the national-size data set: the folder named by
// $VN_NATIONAL_DATA, else build/data/national/ of this build tree (made by
// the target vn_national_data).
#ifndef VN_BENCH_NATIONALDATA_H_
#define VN_BENCH_NATIONALDATA_H_

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vn::bench {

// The folder, ending with its separator.
inline std::string NationalDataDir() {
  const char* named = std::getenv("VN_NATIONAL_DATA");
  std::string folder = named != nullptr && *named != '\0' ? named : VN_NATIONAL_DATA_DIR;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The six tables and the admitted-care requests are there.
inline bool NationalDataPresent() {
  const std::string folder = NationalDataDir();
  for (const char* name : {"ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
                           "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc",
                           "requests/apc.jsonl"}) {
    if (!std::filesystem::exists(folder + name)) return false;
  }
  return true;
}

}  // namespace vn::bench

#endif  // VN_BENCH_NATIONALDATA_H_
