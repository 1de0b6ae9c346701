// What the request benchmarks share: one preparation on the sample data,
// the example requests of a mode, and a loop that groups requests in turn
// through CS_Process, JSON in and out. One item is one request; an episode
// counter, where named, gives the episode rate beside it.
#ifndef VN_BENCH_BENCHSUPPORT_H_
#define VN_BENCH_BENCHSUPPORT_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/iprocessor.h"

namespace vn::bench {

struct BenchRequest {
  std::string Text;
  int64_t Episodes = 0;
};

inline bool Prepared() {
  static const bool prepared = CS_Prepare(VN_SAMPLE_DATA_DIR);
  return prepared;
}

// The non-empty lines of examples/<mode>.jsonl.
inline std::vector<std::string> ReadExampleLines(const std::string& mode) {
  std::vector<std::string> lines;
  std::ifstream in(std::string(VN_SOURCE_DIR) + "examples/" + mode + ".jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

inline std::vector<BenchRequest> AsRequests(const std::vector<std::string>& texts, int64_t episodes = 0) {
  std::vector<BenchRequest> requests;
  for (const std::string& text : texts) requests.push_back({text, episodes});
  return requests;
}

// Groups `requests` in turn for as long as the benchmark runs. With
// `episodeCounter`, the episodes grouped are reported as a rate under that
// name.
inline void ProcessRequests(benchmark::State& state, const std::vector<BenchRequest>& requests,
                            const char* episodeCounter = nullptr) {
  if (!Prepared() || requests.empty()) {
    state.SkipWithError("sample data or requests missing");
    return;
  }
  std::vector<char> buffer(65536);
  std::size_t next = 0;
  int64_t episodes = 0;
  for (auto _ : state) {
    const BenchRequest& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    unsigned int length =
        CS_Process(nullptr, request.Text.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
    episodes += request.Episodes;
  }
  state.SetItemsProcessed(state.iterations());
  if (episodeCounter != nullptr) {
    state.counters[episodeCounter] =
        benchmark::Counter(static_cast<double>(episodes), benchmark::Counter::kIsRate);
  }
}

}  // namespace vn::bench

#endif  // VN_BENCH_BENCHSUPPORT_H_
