// Reading table files: deciphering and splitting rows, and a whole load of
// the sample data folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "refdata/blowfish.h"
#include "refdata/referencedata.h"
#include "refdata/tablefilereader.h"
#include "refdata/tablefilewriter.h"

namespace {

constexpr const char* kKey = "Bench key 15 ch";

void BM_BlowfishDecipher(benchmark::State& state) {
  vn::Blowfish bf;
  bf.SetKey(reinterpret_cast<const uint8_t*>(kKey), 15);
  uint8_t chunk[4096] = {};
  for (auto _ : state) {
    bf.DecipherBlocks(chunk, sizeof chunk / 8);
    benchmark::DoNotOptimize(chunk);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sizeof chunk);
}
BENCHMARK(BM_BlowfishDecipher);

void BM_ReadRows(benchmark::State& state) {
  // About 4 MB of trigger-like rows, some with quoted fields.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vn_bench_rows_" + std::to_string(::getpid()))).string();
  std::string text;
  for (int i = 0; i < 60000; ++i) {
    text += "Core1,ICD,A";
    text += std::to_string(100 + i % 900);
    text += ",Rule";
    text += std::to_string(i % 50);
    text += ",WJ06A,\"Sepsis, with interventions\",TRUE,\n";
  }
  vn::WriteTableFile(path, kKey, text);
  int64_t rows = 0;
  for (auto _ : state) {
    vn::TableFileReader reader;
    reader.Open(path, kKey, vn::TableReadOptions{});
    while (reader.ReadRow() != 0) ++rows;
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond);

void BM_LoadSampleData(benchmark::State& state) {
  for (auto _ : state) {
    vn::ReferenceData data;
    benchmark::DoNotOptimize(data.Load(VN_SAMPLE_DATA_DIR));  // key from the folder
  }
}
BENCHMARK(BM_LoadSampleData)->Unit(benchmark::kMicrosecond);

}  // namespace
