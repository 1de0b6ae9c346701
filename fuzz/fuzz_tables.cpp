// Fuzzes the reference-data loaders: the input, split at the byte 0x1E into
// up to six plain tables, is enciphered into a data folder and loaded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "refdata/referencedata.h"
#include "refdata/tablefilewriter.h"

namespace {

constexpr std::string_view kKey = "FuzzingKey-0001";
const char* const kFiles[] = {"ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
                              "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};

const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vn-fuzz-tables-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  for (const char* file : kFiles) {
    const std::size_t end = input.find('\x1e');
    vn::TableFileWriter writer;
    if (!writer.Open(Folder() + file, kKey)) std::abort();
    writer.Write(input.substr(0, end));
    writer.Finish();
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  vn::ReferenceData data;
  data.Load(Folder(), kKey);
  return 0;
}
