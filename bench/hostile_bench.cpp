// Hostile request shapes and what they cost now: field names built to
// collide in the record's hash index, a long list named many times as an
// extra item, numbers beyond the range of a double, and a request over
// the length limit. Each beside an ordinary request of the same size, so
// that the ratio shows the bound; nothing here is asserted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "model/text.h"
#include "plugin/iprocessor.h"

namespace vn::bench {
namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;  // HashText's length factor
constexpr uint64_t kMix = 0xBF58476D1CE4E5B9ull;  // HashText's word factor

uint64_t Inverse(uint64_t odd) {
  uint64_t x = odd;  // Newton's iteration doubles the correct low bits each time
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

uint64_t Load(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// Names of 16 bytes that all have one hash under the seed 0, as an attacker
// who knows the unseeded hash would make them: the first word is free, the
// second undoes it. The hash of 16 bytes mixes two words, each by
// h ^= w; h *= kMix; h ^= h >> 31, and ends with h ^ (h >> 29).
std::vector<std::string> NamesCollidingWithoutSeed(int count) {
  const uint64_t target = 0x0123456789ABCDEFull;
  const uint64_t mixInverse = Inverse(kMix);
  auto unshift = [](uint64_t y, int s) {
    uint64_t x = y;
    for (int i = 0; i < 64 / s + 1; ++i) x = y ^ (x >> s);
    return x;
  };
  auto mix = [](uint64_t h, uint64_t w) {
    h ^= w;
    h *= kMix;
    return h ^ (h >> 31);
  };
  const uint64_t beforeLast = unshift(unshift(target, 29), 31) * mixInverse;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char first[9];
    std::snprintf(first, sizeof first, "n%07d", i);
    const uint64_t afterFirst = mix(16 * kMul, Load(first));
    const uint64_t last = beforeLast ^ afterFirst;
    std::string name(first, 8);
    name.append(reinterpret_cast<const char*>(&last), 8);
    names.push_back(std::move(name));
  }
  return names;
}

// JSON text of `bytes`: control bytes, the quote and the backslash as
// \u00XX, every other byte as it is (the reader checks no encoding, and
// an escape above 0x7F would stand for two bytes of UTF-8).
std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string RequestWithNames(const std::vector<std::string>& names) {
  std::string request = R"({"Group":"NRD","Spell":{"Id":"S1","Episodes":[{"Id":"1")";
  for (const std::string& name : names) request += "," + JsonString(name) + ":\"1\"";
  return request + "}]}}";
}

void RunOne(benchmark::State& state, const std::string& request, std::size_t bufferSize = 65536) {
  if (!Prepared()) {
    state.SkipWithError("sample data missing");
    return;
  }
  std::vector<char> buffer(bufferSize);
  for (auto _ : state) {
    unsigned int result =
        CS_Process(nullptr, request.c_str(), buffer.data(), static_cast<unsigned int>(buffer.size()));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request.size()));
}

// 100,000 field names that share one unseeded hash (the shape that took
// close to a minute), against as many ordinary names.
void BM_FieldNamesCollidingWithoutSeed(benchmark::State& state) {
  const std::vector<std::string> names = NamesCollidingWithoutSeed(static_cast<int>(state.range(0)));
  if (HashText(names[0]) != HashText(names[1])) {
    state.SkipWithError("HashText has changed: these names no longer collide without a seed");
    return;
  }
  RunOne(state, RequestWithNames(names));
}
BENCHMARK(BM_FieldNamesCollidingWithoutSeed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FieldNamesOrdinary(benchmark::State& state) {
  std::vector<std::string> names;
  for (int64_t i = 0; i < state.range(0); ++i) {
    char name[17];
    std::snprintf(name, sizeof name, "field%011lld", static_cast<long long>(i));
    names.emplace_back(name, 16);
  }
  RunOne(state, RequestWithNames(names));
}
BENCHMARK(BM_FieldNamesOrdinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A list of `codes` diagnoses, named `repeats` times as an extra episode
// item: the reply is `repeats` times the list long (10 GB for 50,000 over
// 50,001 codes, answered "{}" since no result can state it).
void BM_ExtraItemNamedAgainAndAgain(benchmark::State& state) {
  const int64_t codes = state.range(0);
  const int64_t repeats = state.range(1);
  std::string request = R"({"Group":"NRD","ExtraEpisodeItems":[)";
  for (int64_t i = 0; i < repeats; ++i) request += i == 0 ? "\"Diagnosis\"" : ",\"Diagnosis\"";
  request += R"(],"Spell":{"Id":"S1","Episodes":[{"Id":"1","RenalMod":"21","Age":"58","Diagnosis":[)";
  for (int64_t i = 0; i < codes; ++i) request += (i == 0 ? "\"N" : ",\"N") + std::to_string(100000 + i) + "\"";
  request += "]}]}}";
  RunOne(state, request);
  state.counters["reply_bytes_per_request"] = static_cast<double>(repeats) * static_cast<double>(codes) * 10;
}
BENCHMARK(BM_ExtraItemNamedAgainAndAgain)
    ->Args({50001, 1})
    ->Args({50001, 5000})
    ->Args({50001, 50000})
    ->Unit(benchmark::kMillisecond);

// Numbers beyond the range of a double, read a second time from a copy;
// against the same request with small numbers.
void BM_NumbersBeyondADouble(benchmark::State& state) {
  const std::string number = state.range(0) != 0 ? "1e400" : "14000";
  std::string request = R"({"Group":"NRD","Spell":{"Id":"S1","Episodes":[{"Id":"1","RenalMod":"21","Age":"58")";
  for (int i = 0; i < 10000; ++i) request += ",\"N" + std::to_string(i) + "\":" + number;
  request += "}]}}";
  RunOne(state, request);
}
BENCHMARK(BM_NumbersBeyondADouble)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A request one byte over the default limit of 64 MiB: refused after
// reading its length, never parsed.
void BM_RequestOverTheLimit(benchmark::State& state) {
  std::string request = R"({"Group":"NRD","Spell":{"Id":"S1","Episodes":[{"Id":"1"}]}})";
  request.append((std::size_t{64} << 20) + 1 - request.size(), ' ');
  RunOne(state, request);
}
BENCHMARK(BM_RequestOverTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vn::bench
