// Admitted-care spells through CS_Process, JSON in and out, on the prepared
// sample data: the example requests of examples/apc.jsonl, split into
// spells of one episode and spells of several, grouped in turn. One item is
// one spell; the "episodes" counter gives the episode rate beside it.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "bench/benchsupport.h"

namespace {

using vn::bench::BenchRequest;

// The example spells whose episode count lies in [least, most].
std::vector<BenchRequest> ReadSpells(std::size_t least, std::size_t most) {
  std::vector<BenchRequest> requests;
  for (const std::string& line : vn::bench::ReadExampleLines("apc")) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("Spell")) continue;
    const rapidjson::Value& spell = document["Spell"];
    if (!spell.IsObject() || !spell.HasMember("Episodes") || !spell["Episodes"].IsArray()) continue;
    const std::size_t episodes = spell["Episodes"].Size();
    if (episodes >= least && episodes <= most) requests.push_back({line, static_cast<int64_t>(episodes)});
  }
  return requests;
}

void BM_ProcessApcOneEpisode(benchmark::State& state) {
  static const std::vector<BenchRequest> requests = ReadSpells(1, 1);
  vn::bench::ProcessRequests(state, requests, "episodes");
}

void BM_ProcessApcSeveralEpisodes(benchmark::State& state) {
  static const std::vector<BenchRequest> requests = ReadSpells(2, 1000);
  vn::bench::ProcessRequests(state, requests, "episodes");
}

BENCHMARK(BM_ProcessApcOneEpisode);
BENCHMARK(BM_ProcessApcSeveralEpisodes);
// After preparation grouping runs on several threads at once.
BENCHMARK(BM_ProcessApcOneEpisode)->Threads(4)->UseRealTime();

}  // namespace
