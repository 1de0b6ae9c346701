// The grouping trace: the admitted-care example spells grouped through a
// data set of their own without a trace (the cost every request pays for
// the trace being possible: nothing beyond a null test per step), with a
// trace kept as a tree (what `varnel explain` and `varnel compare` pay per
// request they explain), and written as text. Compare the first with
// BM_ProcessApc* for the path through the exports.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "plugin/explain.h"

namespace {

const vn::DataSet* SampleSet() {
  static const std::shared_ptr<const vn::DataSet> set = vn::DataSet::Prepare(VN_SAMPLE_DATA_DIR);
  return set.get();
}

template <class Group>
void GroupSpells(benchmark::State& state, Group group) {
  static const std::vector<std::string> requests = vn::bench::ReadExampleLines("apc");
  const vn::DataSet* set = SampleSet();
  if (set == nullptr || requests.empty()) {
    state.SkipWithError("sample data or requests missing");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    group(*set, requests[next]);
    next = next + 1 == requests.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TraceOffApc(benchmark::State& state) {
  GroupSpells(state, [](const vn::DataSet& set, const std::string& request) {
    std::string reply = set.Reply(request);
    benchmark::DoNotOptimize(reply);
  });
}

void BM_TraceKeptApc(benchmark::State& state) {
  GroupSpells(state, [](const vn::DataSet& set, const std::string& request) {
    vn::Explanation explanation = vn::Explain(set, request);
    benchmark::DoNotOptimize(explanation);
  });
}

void BM_TraceTextApc(benchmark::State& state) {
  GroupSpells(state, [](const vn::DataSet& set, const std::string& request) {
    std::string text = vn::TraceText(vn::Explain(set, request).Trace, set.Rows());
    benchmark::DoNotOptimize(text);
  });
}

BENCHMARK(BM_TraceOffApc);
BENCHMARK(BM_TraceKeptApc);
BENCHMARK(BM_TraceTextApc);

}  // namespace
