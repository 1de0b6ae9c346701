// Reading requests: every mode's national requests read into one reused
// header and spell, as the plug-in reads them (ReadRequest: the direct
// reader, RapidJSON for what it hands over) and with RapidJSON alone
// (ReadRequestParsed). "direct_share" is the share of the requests the
// direct reader reads itself. The requests come from the national data set
// (see national_bench.cpp); without it these benchmarks are not registered.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "bench/nationaldata.h"
#include "model/record.h"
#include "plugin/requestreader.h"

namespace {

const char* const kModes[] = {"apc", "nac", "em", "nrd", "acc", "pcc", "ncc"};
constexpr std::size_t kRequests = 20000;  // per mode, from the start of its file

const std::vector<std::string>& Lines(const std::string& mode) {
  static std::vector<std::string> lines[std::size(kModes)];
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    if (mode != kModes[i]) continue;
    if (lines[i].empty()) {
      std::ifstream in(vn::bench::NationalDataDir() + "requests/" + mode + ".jsonl");
      for (std::string line; lines[i].size() < kRequests && std::getline(in, line);) {
        if (!line.empty()) lines[i].push_back(std::move(line));
      }
    }
    return lines[i];
  }
  static const std::vector<std::string> none;
  return none;
}

template <bool kDirectFirst>
void BM_NationalRead(benchmark::State& state, std::string mode) {
  const std::vector<std::string>& lines = Lines(mode);
  if (lines.empty()) {
    state.SkipWithError("the mode has no requests");
    return;
  }
  vn::RequestHeader header;
  vn::SpellData spell;
  std::string text;
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string& line = lines[next];
    next = next + 1 == lines.size() ? 0 : next + 1;
    header.Clear();
    spell.Clear();
    const vn::ReadStatus status = kDirectFirst ? vn::ReadRequest(line, text, &header, &spell)
                                               : vn::ReadRequestParsed(line, text, &header, &spell);
    benchmark::DoNotOptimize(status);
    bytes += line.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  if (kDirectFirst) {
    std::size_t direct = 0;
    for (const std::string& line : lines) {
      header.Clear();
      spell.Clear();
      direct += vn::ReadRequestDirect(line, &header, &spell);
    }
    state.counters["direct_share"] = static_cast<double>(direct) / static_cast<double>(lines.size());
  }
}

const bool gRegistered = [] {
  if (!vn::bench::NationalDataPresent()) return false;
  for (const char* mode : kModes) {
    benchmark::RegisterBenchmark((std::string("BM_NationalRead/") + mode + "/plugin").c_str(),
                                 BM_NationalRead<true>, std::string(mode));
    benchmark::RegisterBenchmark((std::string("BM_NationalRead/") + mode + "/rapidjson").c_str(),
                                 BM_NationalRead<false>, std::string(mode));
  }
  return true;
}();

}  // namespace
