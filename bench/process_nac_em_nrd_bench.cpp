// Whole requests through CS_Process, JSON in and out, for the outpatient,
// emergency and renal modes: the example requests of each mode, grouped in
// turn on the prepared sample data. One item is one request.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/benchsupport.h"

namespace {

void ProcessExamples(benchmark::State& state, const std::string& mode) {
  vn::bench::ProcessRequests(state, vn::bench::AsRequests(vn::bench::ReadExampleLines(mode)));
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
