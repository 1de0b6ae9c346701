// Whole requests through CS_Process, JSON in and out, for the three
// critical-care modes on the prepared sample data: one adult period, a
// week of paediatric days and a week of neonatal days per request, and the
// example requests of each mode in turn. One item is one request; the
// "days" counter counts the episodes grouped.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/benchsupport.h"

namespace {

std::string AdultPeriod() {
  return R"({"Group":"ACC","Spell":{"Id":"B1","Episodes":[{"Id":"1","ACC_CCUF":"01","BCSD":"0","ACSD":"0",)"
         R"("BRSD":"1","ARSD":"3","RSD":"2","NSD":"0","DSD":"0","LSD":"0","CCL2D":"2","CCL3D":"4",)"
         R"("CC_Start_Date":"20210401","CC_Discharge_Date":"20210406"}]}})";
}

// A week of days ending in discharge; `day(n)` gives the members of day n.
template <class DayMembers>
std::string Week(const char* mode, DayMembers day) {
  std::string request = std::string(R"({"Group":")") + mode + R"(","Spell":{"Id":"B2","Episodes":[)";
  for (int n = 1; n <= 7; ++n) {
    if (n > 1) request += ',';
    request += R"({"Id":")" + std::to_string(n) + R"(","CCDate":"2021040)" + std::to_string(n) +
               R"(","DISDATE":"20210407","DISMETH":"1",)" + day(n) + "}";
  }
  return request + "]}}";
}

std::string PaediatricWeek() {
  return Week("PCC", [](int n) {
    return std::string(R"("PCC_CCUF":"04","Diagnosis":["u901","U902"],"Procedure":["X901"],"CCAC":)") +
           (n < 3 ? R"(["04","13"])" : n < 6 ? R"(["13","06"])" : R"(["06"])");
  });
}

std::string NeonatalWeek() {
  return Week("NCC", [](int n) {
    return std::string(R"("NCC_CCUF":"01","Age_days":")") + std::to_string(n - 1) +
           R"(","GestLen":"34","PerWt":"1.850","CCAC":)" + (n < 4 ? R"(["01","02"])" : R"(["02"])");
  });
}

using vn::bench::AsRequests;
using vn::bench::ProcessRequests;
using vn::bench::ReadExampleLines;

void BM_ProcessAccPeriod(benchmark::State& state) { ProcessRequests(state, AsRequests({AdultPeriod()}, 1), "days"); }
void BM_ProcessPccWeek(benchmark::State& state) { ProcessRequests(state, AsRequests({PaediatricWeek()}, 7), "days"); }
void BM_ProcessNccWeek(benchmark::State& state) { ProcessRequests(state, AsRequests({NeonatalWeek()}, 7), "days"); }
void BM_ProcessAccExamples(benchmark::State& state) { ProcessRequests(state, AsRequests(ReadExampleLines("acc"))); }
void BM_ProcessPccExamples(benchmark::State& state) { ProcessRequests(state, AsRequests(ReadExampleLines("pcc"))); }
void BM_ProcessNccExamples(benchmark::State& state) { ProcessRequests(state, AsRequests(ReadExampleLines("ncc"))); }

BENCHMARK(BM_ProcessAccPeriod);
BENCHMARK(BM_ProcessPccWeek);
BENCHMARK(BM_ProcessNccWeek);
BENCHMARK(BM_ProcessAccExamples);
BENCHMARK(BM_ProcessPccExamples);
BENCHMARK(BM_ProcessNccExamples);
// Grouping runs on several threads at once after preparation.
BENCHMARK(BM_ProcessPccWeek)->Threads(4)->UseRealTime();

}  // namespace
