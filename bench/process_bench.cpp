// Admitted-care spells through CS_Process, JSON in and out, on the prepared
// sample data: the example requests of examples/apc.jsonl, split into
// spells of one episode and spells of several, grouped in turn. One item is
// one spell; the "episodes" counter gives the episode rate beside it.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugin/iprocessor.h"

namespace {

struct Request {
  std::string Text;
  std::size_t Episodes = 0;
};

// The example spells whose episode count lies in [least, most].
std::vector<Request> ReadSpells(std::size_t least, std::size_t most) {
  std::vector<Request> requests;
  std::ifstream in(std::string(VN_SOURCE_DIR) + "examples/apc.jsonl");
  for (std::string line; std::getline(in, line);) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("Spell")) continue;
    const rapidjson::Value& spell = document["Spell"];
    if (!spell.IsObject() || !spell.HasMember("Episodes") || !spell["Episodes"].IsArray()) continue;
    const std::size_t episodes = spell["Episodes"].Size();
    if (episodes >= least && episodes <= most) requests.push_back({line, episodes});
  }
  return requests;
}

bool Prepared() {
  static const bool prepared = CS_Prepare(VN_SAMPLE_DATA_DIR);
  return prepared;
}

void ProcessSpells(benchmark::State& state, const std::vector<Request>& requests) {
  if (!Prepared() || requests.empty()) {
    state.SkipWithError("sample data or example requests missing");
    return;
  }
  std::vector<char> buffer(65536);
  std::size_t next = 0;
  int64_t episodes = 0;
  for (auto _ : state) {
    const Request& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    unsigned int length =
        CS_Process(nullptr, request.Text.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
    episodes += static_cast<int64_t>(request.Episodes);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["episodes"] = benchmark::Counter(static_cast<double>(episodes), benchmark::Counter::kIsRate);
}

void BM_ProcessApcOneEpisode(benchmark::State& state) {
  static const std::vector<Request> requests = ReadSpells(1, 1);
  ProcessSpells(state, requests);
}

void BM_ProcessApcSeveralEpisodes(benchmark::State& state) {
  static const std::vector<Request> requests = ReadSpells(2, 1000);
  ProcessSpells(state, requests);
}

BENCHMARK(BM_ProcessApcOneEpisode);
BENCHMARK(BM_ProcessApcSeveralEpisodes);
// After preparation grouping runs on several threads at once.
BENCHMARK(BM_ProcessApcOneEpisode)->Threads(4)->UseRealTime();

}  // namespace
