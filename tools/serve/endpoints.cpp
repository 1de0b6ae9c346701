#include "tools/serve/endpoints.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugin/explain.h"
#include "tools/batch/run.h"
#include "tools/serve/zip.h"

namespace varnel::serve {
namespace {

namespace batch = vn::batch;

constexpr std::size_t kWarningsKept = 100;

// Keeps the tables and the first warnings in memory.
class MemoryOutput : public batch::BatchOutput {
 public:
  bool Reply(std::string_view) override { return true; }
  bool TableRows(batch::Table table, std::string_view csv) override {
    tables[static_cast<std::size_t>(table)].append(csv);
    return true;
  }
  void Warning(const batch::InputWarning& warning) override {
    if (warnings.size() < kWarningsKept) warnings.push_back(warning);
    ++warningCount;
  }
  void Progress(uint64_t, const batch::ByteSource&) override {}

  std::string tables[batch::kTables];
  std::vector<batch::InputWarning> warnings;
  uint64_t warningCount = 0;
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteString(JsonWriter& out, std::string_view text) {
  out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

std::string BatchJson(const MemoryOutput& output, const std::string& summary) {
  rapidjson::StringBuffer text;
  JsonWriter out(text);
  out.StartObject();
  out.Key("Summary");
  out.RawValue(summary.data(), summary.size(), rapidjson::kObjectType);
  out.Key("Tables");
  out.StartObject();
  for (std::size_t t = 0; t < batch::kTables; ++t) {
    WriteString(out, batch::TableFileName(static_cast<batch::Table>(t)));
    WriteString(out, output.tables[t]);
  }
  out.EndObject();
  out.Key("Warnings");
  out.StartArray();
  for (const batch::InputWarning& warning : output.warnings) {
    out.StartObject();
    out.Key("Line");
    out.Uint64(warning.Line);
    out.Key("Message");
    WriteString(out, batch::DescribeWarning(warning));
    out.EndObject();
  }
  out.EndArray();
  out.Key("WarningCount");
  out.Uint64(output.warningCount);
  out.EndObject();
  return std::string(text.GetString(), text.GetSize());
}

std::string ModeList(const std::vector<batch::ModeSchema>& modes) {
  std::string names;
  for (const batch::ModeSchema& mode : modes) names += (names.empty() ? "" : ", ") + mode.Name;
  return names;
}

}  // namespace

std::string ErrorJson(const std::string& message) {
  rapidjson::StringBuffer text;
  JsonWriter out(text);
  out.StartObject();
  out.Key("error");
  WriteString(out, message);
  out.EndObject();
  return std::string(text.GetString(), text.GetSize());
}

bool ExplainEndpoint::Available() { return true; }

EndpointReply ExplainEndpoint::Handle(const Grouper& grouper, const std::string& request) {
  std::shared_ptr<const vn::DataSet> set = grouper.Current();
  if (!set) return {.Status = 503, .Body = ErrorJson("no data: the data folder has not loaded")};
  // The core reads the request as the export does: up to its first NUL.
  return {.Body = vn::ExplainJson(*set, std::string_view(request.c_str()))};
}

bool BatchEndpoint::Available() { return true; }

EndpointReply BatchEndpoint::Handle(const Grouper& grouper, const BatchInput& input) {
  std::vector<batch::ModeSchema> modes;
  std::string error;
  if (!batch::ReadSchema(grouper.Schema(), &modes, &error)) {
    return {.Status = 503, .Body = ErrorJson("no schema: the data folder has not prepared")};
  }
  if (input.Mode.empty()) {
    return {.Status = 400,
            .Body = ErrorJson("an extract needs its grouping method: add ?mode=MODE (" + ModeList(modes) + ")")};
  }
  if (batch::FindMode(modes, input.Mode) == nullptr) {
    return {.Status = 400, .Body = ErrorJson("no grouping method \"" + input.Mode + "\"; the methods are " +
                                             ModeList(modes))};
  }
  batch::BatchOptions options;
  options.Format = batch::InputFormat::kCsv;
  options.Modes = &modes;
  options.Mode = input.Mode;
  options.Tables = true;
  options.Replies = false;
  options.Jobs = input.Jobs;
  if (!input.ColumnMap.empty()) {
    batch::BufferSource map(input.ColumnMap);
    if (!batch::ReadColumnMap(map, &options.ColumnMap, &error)) {
      return {.Status = 400, .Body = ErrorJson("the column map cannot be read: " + error)};
    }
  }

  // The whole extract groups with one data set, even when the folder is
  // prepared again meanwhile.
  const std::shared_ptr<const vn::DataSet> set = grouper.Current();
  if (!set) return {.Status = 503, .Body = ErrorJson("no data: the data folder has not loaded")};
  batch::BufferSource source(input.Extract);
  MemoryOutput output;
  batch::BatchSummary summary;
  const auto group = [&set](std::string_view request, std::string* reply) { *reply = set->Reply(request); };
  const auto start = std::chrono::steady_clock::now();
  const bool ran = batch::RunBatch(source, options, group, output, &summary, &error);
  summary.ElapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ran) return {.Status = 422, .Body = ErrorJson("the extract was not grouped: " + error)};
  std::string summaryJson = summary.Json();
  while (!summaryJson.empty() && (summaryJson.back() == '\n' || summaryJson.back() == ' ')) summaryJson.pop_back();

  if (!input.WantZip) return {.Body = BatchJson(output, summaryJson)};
  ZipWriter zip;
  for (std::size_t t = 0; t < batch::kTables; ++t) {
    zip.Add(batch::TableFileName(static_cast<batch::Table>(t)), output.tables[t]);
  }
  zip.Add("summary.json", summaryJson);
  std::string archive = zip.Finish();
  if (archive.empty()) return {.Status = 413, .Body = ErrorJson("the tables are too large for a zip archive")};
  return {.ContentType = "application/zip", .Body = std::move(archive)};
}

}  // namespace varnel::serve
