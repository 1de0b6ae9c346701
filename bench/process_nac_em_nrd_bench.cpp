// Whole requests through CS_Process, JSON in and out, for the outpatient,
// emergency and renal modes: the example requests of each mode, grouped in
// turn on the prepared sample data. One item is one request.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugin/iprocessor.h"

namespace {

std::vector<std::string> ReadRequests(const std::string& mode) {
  std::vector<std::string> requests;
  std::ifstream in(std::string(VN_SOURCE_DIR) + "examples/" + mode + ".jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) requests.push_back(line);
  }
  return requests;
}

bool Prepared() {
  static const bool prepared = CS_Prepare(VN_SAMPLE_DATA_DIR);
  return prepared;
}

void ProcessExamples(benchmark::State& state, const std::string& mode) {
  const std::vector<std::string> requests = ReadRequests(mode);
  if (!Prepared() || requests.empty()) {
    state.SkipWithError("sample data or example requests missing");
    return;
  }
  std::vector<char> buffer(16384);
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    unsigned int length =
        CS_Process(nullptr, request.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ProcessNac(benchmark::State& state) { ProcessExamples(state, "nac"); }
void BM_ProcessEm(benchmark::State& state) { ProcessExamples(state, "em"); }
void BM_ProcessNrd(benchmark::State& state) { ProcessExamples(state, "nrd"); }

BENCHMARK(BM_ProcessNac);
BENCHMARK(BM_ProcessEm);
BENCHMARK(BM_ProcessNrd);
// Grouping runs on several threads at once after preparation.
BENCHMARK(BM_ProcessNac)->Threads(4)->UseRealTime();

}  // namespace
