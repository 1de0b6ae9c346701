// Grouping at national size: every mode's requests from the national data
// set (scripts/make-national-data.py) grouped through a Processor of their
// own, on one thread and on every core, each beside its JSON floor: the same
// requests only parsed and written again with RapidJSON. Also the
// preparation of the national data.
//
// The data folder is $VN_NATIONAL_DATA when set, else build/data/national/
// of this build tree; without it these benchmarks are not registered and a
// note says how to make the data. $VN_NATIONAL_REQUESTS limits the requests
// read per mode (default 50000, 0 for all).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/nationaldata.h"
#include "plugin/processor.h"

namespace {

using vn::bench::NationalDataDir;

struct ModeRequests {
  const char* Mode;       // the file name: requests/<mode>.jsonl
  const char* Counter;    // the name of the episode counter, or nullptr
  std::once_flag Once;
  std::vector<std::string> Lines;
  int64_t Episodes = 0;   // over all lines
  double FloorRate = 0;   // requests a second through RapidJSON alone, one thread
};

ModeRequests gModes[] = {{"apc", "episodes"}, {"nac", nullptr}, {"em", nullptr}, {"nrd", nullptr},
                         {"acc", nullptr},     {"pcc", "days"},  {"ncc", "days"}};

std::size_t RequestLimit() {
  const char* text = std::getenv("VN_NATIONAL_REQUESTS");
  if (text == nullptr || *text == '\0') return 50000;
  const long long n = std::atoll(text);
  return n <= 0 ? SIZE_MAX : static_cast<std::size_t>(n);
}

// Parses a request and writes it again: what any JSON service pays per line.
std::size_t JsonFloor(const std::string& line, rapidjson::StringBuffer& out) {
  rapidjson::Document document;
  document.Parse(line.c_str(), line.size());
  out.Clear();
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  document.Accept(writer);
  return out.GetSize();
}

int64_t EpisodesOf(const std::string& line) {
  rapidjson::Document document;
  document.Parse(line.c_str(), line.size());
  if (!document.IsObject()) return 0;
  auto spell = document.FindMember("Spell");
  if (spell == document.MemberEnd() || !spell->value.IsObject()) return 0;
  auto episodes = spell->value.FindMember("Episodes");
  if (episodes == spell->value.MemberEnd() || !episodes->value.IsArray()) return 0;
  return static_cast<int64_t>(episodes->value.Size());
}

// The mode's requests, read once; the floor rate is measured on them once,
// over at least a third of a second, so that every row can show its ratio.
ModeRequests& Requests(std::size_t index) {
  ModeRequests& mode = gModes[index];
  std::call_once(mode.Once, [&mode] {
    std::ifstream in(NationalDataDir() + "requests/" + mode.Mode + ".jsonl");
    const std::size_t limit = RequestLimit();
    for (std::string line; mode.Lines.size() < limit && std::getline(in, line);) {
      if (line.empty()) continue;
      mode.Episodes += EpisodesOf(line);
      mode.Lines.push_back(std::move(line));
    }
    if (mode.Lines.empty()) return;
    rapidjson::StringBuffer out;
    std::size_t done = 0;
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    while (seconds < 0.35) {
      for (const std::string& line : mode.Lines) bytes += JsonFloor(line, out);
      done += mode.Lines.size();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchmark::DoNotOptimize(bytes);
    mode.FloorRate = static_cast<double>(done) / seconds;
  });
  return mode;
}

vn::Processor& NationalProcessor(bool* prepared) {
  static vn::Processor processor;
  static const bool ok = processor.Prepare(NationalDataDir().c_str());
  *prepared = ok;
  return processor;
}

// Groups the mode's requests in turn, each thread from its own starting
// point. "floor_ratio" is this row's rate over the single-thread JSON floor
// of the same requests ("floor_per_s", parse and write with RapidJSON alone).
void BM_NationalGroup(benchmark::State& state, std::size_t index) {
  ModeRequests& mode = Requests(index);
  bool prepared = false;
  vn::Processor& processor = NationalProcessor(&prepared);
  if (!prepared || mode.Lines.empty()) {
    state.SkipWithError("the national data did not prepare, or the mode has no requests");
    return;
  }
  const std::vector<std::string>& lines = mode.Lines;
  std::vector<char> buffer(256 * 1024);
  std::size_t next = (lines.size() / static_cast<std::size_t>(state.threads())) *
                     static_cast<std::size_t>(state.thread_index());
  // This thread's own clock, from its first request to its last, so that
  // waiting for the other threads at the end is not counted.
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point end;
  benchmark::IterationCount done = 0;
  for (auto _ : state) {
    if (done == 0) start = std::chrono::steady_clock::now();
    if (++done == state.max_iterations) end = std::chrono::steady_clock::now();
    const std::string& line = lines[next];
    next = next + 1 == lines.size() ? 0 : next + 1;
    unsigned int length = processor.Process(nullptr, line.c_str(), buffer.data(),
                                            static_cast<unsigned int>(buffer.size()));
    if (length >= buffer.size()) {
      buffer.resize(length + 1);
      length = processor.Process(nullptr, line.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
    }
    benchmark::DoNotOptimize(length);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  // This thread's rate over the floor; the threads' counters add up to the
  // whole row's.
  const double seconds = std::chrono::duration<double>(end - start).count();
  if (done > 1 && seconds > 0) {
    state.counters["floor_ratio"] = static_cast<double>(done - 1) / seconds / mode.FloorRate;
  }
  state.counters["floor_per_s"] = benchmark::Counter(mode.FloorRate, benchmark::Counter::kAvgThreads);
  if (mode.Counter != nullptr) {
    const double perRequest = static_cast<double>(mode.Episodes) / static_cast<double>(lines.size());
    state.counters[mode.Counter] = benchmark::Counter(iterations * perRequest, benchmark::Counter::kIsRate);
  }
}

void BM_NationalJsonFloor(benchmark::State& state, std::size_t index) {
  ModeRequests& mode = Requests(index);
  if (mode.Lines.empty()) {
    state.SkipWithError("the mode has no requests");
    return;
  }
  rapidjson::StringBuffer out;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& line = mode.Lines[next];
    next = next + 1 == mode.Lines.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(JsonFloor(line, out));
  }
  state.SetItemsProcessed(state.iterations());
}

// A whole preparation: the six files deciphered and loaded, every mode
// prepared. The time is that of Prepare alone (the tools never free the
// tables at exit); "free_ms" is what freeing them again takes afterwards.
void BM_NationalPrepare(benchmark::State& state) {
  const std::string folder = NationalDataDir();
  double freeing = 0;
  for (auto _ : state) {
    auto processor = std::make_unique<vn::Processor>();
    const auto start = std::chrono::steady_clock::now();
    const bool prepared = processor->Prepare(folder.c_str());
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!prepared) {
      state.SkipWithError("the national data did not prepare");
      return;
    }
    benchmark::DoNotOptimize(processor);
    processor.reset();
    freeing += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - end).count();
  }
  state.counters["free_ms"] = benchmark::Counter(freeing / static_cast<double>(state.iterations()));
}

// Registered only when the data is there.
const bool gRegistered = [] {
  if (!vn::bench::NationalDataPresent()) {
    std::fprintf(stderr,
                 "vn_bench: no national data in %s; make it with `cmake --build build --target "
                 "vn_national_data` or name a folder in VN_NATIONAL_DATA\n",
                 NationalDataDir().c_str());
    return false;
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  benchmark::RegisterBenchmark("BM_NationalPrepare", BM_NationalPrepare)->UseManualTime()->Unit(benchmark::kMillisecond);
  for (std::size_t i = 0; i < std::size(gModes); ++i) {
    const std::string mode = gModes[i].Mode;
    benchmark::RegisterBenchmark(("BM_NationalJsonFloor/" + mode).c_str(), BM_NationalJsonFloor, i);
    benchmark::RegisterBenchmark(("BM_NationalGroup/" + mode).c_str(), BM_NationalGroup, i)->UseRealTime();
    // On 8 threads and on every core, to show how far the rate keeps rising.
    auto* threaded = benchmark::RegisterBenchmark(("BM_NationalGroup/" + mode).c_str(), BM_NationalGroup, i);
    if (cores > 8) threaded->Threads(8);
    threaded->Threads(cores)->UseRealTime();
  }
  return true;
}();

}  // namespace
