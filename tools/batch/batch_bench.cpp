// The batch route on a large generated admitted-care extract: records per
// second from a CSV extract against JSON lines holding the same records, on
// one thread and on every core, with replies or with the flat tables.
//
// The extract is as analysts hold them: one row per episode, twenty
// diagnosis and twenty-four procedure columns, most of them empty.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plugin/iprocessor.h"
#include "tools/batch/run.h"

namespace vn::batch {
namespace {

constexpr int kSpells = 20000;
constexpr int kDiagnosisColumns = 20;
constexpr int kProcedureColumns = 24;

struct Generated {
  std::string csv;
  std::string jsonl;
  int64_t records = 0;
};

// Invented records over codes the sample data knows, with a fixed seed.
const Generated& Extract() {
  static const Generated generated = [] {
    static const char* kDiagnoses[] = {"J181", "E119", "I214", "S720", "A419", "N390", "K358", "Z867", "L031", "J189"};
    static const char* kProcedures[] = {"K634", "K651", "W191", "W461", "H011", "Y751", "E852", "U051"};
    std::mt19937 random(2122);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Generated g;
    g.csv = "Spell.Id,Id,PROCODET,Age,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EpiDur,MAINSPEF,TRETSPEF,NEOCARE";
    for (int i = 1; i <= kDiagnosisColumns; ++i) g.csv += ",Diagnosis_" + std::to_string(i);
    for (int i = 1; i <= kProcedureColumns; ++i) g.csv += ",Procedure_" + std::to_string(i);
    g.csv += "\r\n";
    for (int s = 0; s < kSpells; ++s) {
      std::string spellId = "S" + std::to_string(s);
      int episodes = 1 + pick(3);
      std::string age = std::to_string(18 + pick(70));
      std::string sex = std::to_string(1 + pick(2));
      g.jsonl += R"({"Group":"APC","Spell":{"Id":")" + spellId + R"(","Episodes":[)";
      for (int e = 0; e < episodes; ++e) {
        std::string id = "0" + std::to_string(e + 1);
        std::string duration = std::to_string(pick(10));
        std::vector<std::string> diagnoses, procedures;
        for (int d = 1 + pick(4); d > 0; --d) diagnoses.push_back(kDiagnoses[pick(10)]);
        for (int p = pick(4); p > 0; --p) procedures.push_back(kProcedures[pick(8)]);
        g.csv += spellId + "," + id + ",RX1," + age + "," + sex + ",1,19,21,19,1," + duration + ",300,300,8";
        for (int i = 0; i < kDiagnosisColumns; ++i) g.csv += "," + (i < static_cast<int>(diagnoses.size()) ? diagnoses[i] : "");
        for (int i = 0; i < kProcedureColumns; ++i) g.csv += "," + (i < static_cast<int>(procedures.size()) ? procedures[i] : "");
        g.csv += "\r\n";
        if (e > 0) g.jsonl += ",";
        g.jsonl += R"({"Id":")" + id + R"(","PROCODET":"RX1","Age":")" + age + R"(","SEX":")" + sex +
                   R"(","CLASSPAT":"1","ADMISORC":"19","ADMIMETH":"21","DISDEST":"19","DISMETH":"1","EpiDur":")" +
                   duration + R"(","MAINSPEF":"300","TRETSPEF":"300","NEOCARE":"8","Diagnosis":[)";
        for (std::size_t i = 0; i < diagnoses.size(); ++i) g.jsonl += (i ? ",\"" : "\"") + diagnoses[i] + "\"";
        g.jsonl += R"(],"Procedure":[)";
        for (std::size_t i = 0; i < procedures.size(); ++i) g.jsonl += (i ? ",\"" : "\"") + procedures[i] + "\"";
        g.jsonl += "]}";
        ++g.records;
      }
      g.jsonl += "]}}\n";
    }
    return g;
  }();
  return generated;
}

const std::vector<ModeSchema>* Modes() {
  static const std::vector<ModeSchema>* modes = []() -> const std::vector<ModeSchema>* {
    if (!CS_Prepare(VN_SAMPLE_DATA_DIR)) return nullptr;
    unsigned int length = CS_GetSchema(nullptr, 0);
    std::string document(length + 1, '\0');
    CS_GetSchema(document.data(), length + 1);
    document.resize(length);
    auto* read = new std::vector<ModeSchema>;
    std::string error;
    return ReadSchema(document, read, &error) ? read : nullptr;
  }();
  return modes;
}

void Group(std::string_view request, std::string* reply) {
  thread_local std::vector<char> buffer(64 * 1024);
  for (;;) {
    unsigned int size = static_cast<unsigned int>(buffer.size());
    unsigned int result = CS_Process(nullptr, request.data(), buffer.data(), size);
    if (result < size) {
      reply->assign(buffer.data(), result == 0 ? 0 : result - 1);
      return;
    }
    buffer.resize(result + 1);
  }
}

// Takes everything and keeps only its size, as a fast file would.
class Discard : public BatchOutput {
 public:
  bool Reply(std::string_view reply) override {
    bytes += reply.size() + 1;
    return true;
  }
  bool TableRows(Table, std::string_view csv) override {
    bytes += csv.size();
    return true;
  }
  void Warning(const InputWarning&) override { ++warnings; }
  void Progress(uint64_t, const ByteSource&) override {}
  uint64_t bytes = 0;
  uint64_t warnings = 0;
};

// Arguments: 0 JSON lines or 1 CSV; threads (0: every core); 1 for the tables.
void BM_BatchRoute(benchmark::State& state) {
  const std::vector<ModeSchema>* modes = Modes();
  if (modes == nullptr) {
    state.SkipWithError("the sample data does not prepare");
    return;
  }
  const Generated& extract = Extract();
  const bool csv = state.range(0) == 1;
  unsigned jobs = static_cast<unsigned>(state.range(1));
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  BatchOptions options;
  options.Format = csv ? InputFormat::kCsv : InputFormat::kJsonLines;
  options.Modes = modes;
  options.Mode = "APC";
  options.Jobs = jobs;
  options.Tables = state.range(2) == 1;
  options.Replies = !options.Tables;
  const std::string& text = csv ? extract.csv : extract.jsonl;
  for (auto _ : state) {
    BufferSource source(text);
    Discard output;
    BatchSummary summary;
    std::string error;
    if (!RunBatch(source, options, Group, output, &summary, &error) || summary.Counts.Records !=
                                                                           static_cast<uint64_t>(extract.records)) {
      state.SkipWithError(("the run failed: " + error).c_str());
      return;
    }
    benchmark::DoNotOptimize(output.bytes);
  }
  state.SetItemsProcessed(state.iterations() * extract.records);
  state.counters["jobs"] = jobs;
}

// The CSV route without the plug-in: rows found and gathered into spells
// (argument 0: the reading thread's share), and also split and built into
// requests (argument 1: adds the grouping threads' share).
void BM_ReadExtract(benchmark::State& state) {
  const std::vector<ModeSchema>* modes = Modes();
  if (modes == nullptr) {
    state.SkipWithError("the sample data does not prepare");
    return;
  }
  const Generated& extract = Extract();
  const ModeSchema* mode = FindMode(*modes, "APC");
  for (auto _ : state) {
    BufferSource source(extract.csv);
    CsvReader reader(source, 0);
    CsvRow row;
    reader.Next(&row);
    ExtractLayout layout;
    std::string error;
    layout.Build(row.Cells, ExtractOptions{.Mode = mode}, &error);
    std::vector<InputWarning> warnings;
    RequestBuilder builder(layout);
    ExtractSpell spell;
    RawCsvRow raw;
    std::size_t bytes = 0;
    auto take = [&] {
      if (state.range(0) == 1) BuildRequest(layout, false, &spell, &warnings);
      bytes += spell.Request.size() + spell.Rows.size();
    };
    while (reader.NextRaw(&raw, builder.keyColumn())) {
      if (builder.Add(raw, &spell)) take();
    }
    if (builder.Finish(&spell)) take();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * extract.records);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(extract.csv.size()));
}
BENCHMARK(BM_ReadExtract)->ArgName("build")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BatchRoute)
    ->ArgNames({"csv", "jobs", "tables"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({0, 4, 0})
    ->Args({1, 4, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vn::batch

BENCHMARK_MAIN();
