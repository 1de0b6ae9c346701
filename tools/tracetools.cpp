#include "tools/tracetools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <rapidjson/document.h>

#include "tools/batch/run.h"
#include "tools/tablekeyoption.h"

namespace varnel {

std::shared_ptr<const vn::DataSet> PrepareDataSet(const char* command, const std::string& folder,
                                                  const std::string& keyFile, bool force) {
  std::string prefix = folder.empty() ? std::string("./") : folder;
  if (prefix.back() != '/' && prefix.back() != '\\') prefix.push_back('/');
  vn::KeyChoice key;
  if (!ChooseCommandKey(command, keyFile, prefix, &key)) return nullptr;
  vn::PreparationOutcome outcome;
  std::shared_ptr<const vn::DataSet> set = vn::DataSet::Prepare(prefix, key, &outcome);
  if (set == nullptr || (!set->Prepared() && !force)) {
    std::fprintf(stderr, "varnel %s: preparation with the data folder '%s' failed: %s (%s)\n", command,
                 folder.c_str(), outcome.Reason.c_str(), CheckHint(folder, keyFile).c_str());
    return nullptr;
  }
  if (!set->Prepared()) {
    std::fprintf(stderr, "varnel %s: warning: preparation with '%s' reported a failure: %s; going on (--force)\n",
                 command, folder.c_str(), outcome.Reason.c_str());
  }
  return set;
}

namespace {

// Takes nothing from the batch but the requests it builds.
class Discard : public vn::batch::BatchOutput {
 public:
  bool Reply(std::string_view) override { return true; }
  bool TableRows(vn::batch::Table, std::string_view) override { return true; }
  void Warning(const vn::batch::InputWarning&) override {}
  void Progress(uint64_t, const vn::batch::ByteSource&) override {}
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

void AddInputOptions(CLI::App& app, RequestInput* input) {
  app.add_option("FILE", input->File, "the requests: .jsonl or .csv, optionally .gz; - for standard input")
      ->type_name("FILE");
  app.add_option("--input", input->Format, "the input format, overriding the extension: csv or jsonl")
      ->check(CLI::IsMember({"csv", "jsonl"}).description(""))
      ->type_name("FORMAT");
  app.add_option("--mode", input->Mode, "the grouping method of an extract (APC, NAC, EM, ACC, NCC, PCC, NRD)")
      ->type_name("MODE");
  app.add_option("--delimiter", input->Delimiter, "the extract's separator: , ; | or tab (default: from the header)")
      ->check(CLI::IsMember({",", ";", "|", "tab", "\t"}).description(""))
      ->type_name("SEP");
  app.add_option("--columns", input->Columns, "a CSV of two columns, the extract's header and the field name it stands for")
      ->type_name("MAP.csv");
}

bool ReadRequests(const char* command, const RequestInput& input, const vn::DataSet& set,
                  std::vector<std::string>* requests) {
  using namespace vn::batch;
  BatchOptions options;
  options.Format = input.Format == "csv" ? InputFormat::kCsv : InputFormat::kJsonLines;
  if (input.Format.empty()) {
    std::string_view name = input.File;
    if (EndsWith(name, ".gz")) name.remove_suffix(3);
    if (EndsWith(name, ".csv")) options.Format = InputFormat::kCsv;
  }
  if (options.Format == InputFormat::kCsv && input.Mode.empty()) {
    std::fprintf(stderr, "varnel %s: a CSV extract needs --mode MODE\n", command);
    return false;
  }
  options.Mode = input.Mode;
  options.Delimiter = input.Delimiter.empty() ? 0 : input.Delimiter == "tab" ? '\t' : input.Delimiter[0];
  options.Replies = true;
  options.Jobs = 1;  // requests are handed over in input order
  if (!input.Columns.empty()) {
    FileSource map;
    std::string error;
    if (!map.Open(input.Columns, &error) || !ReadColumnMap(map, &options.ColumnMap, &error)) {
      std::fprintf(stderr, "varnel %s: cannot read the column map '%s': %s\n", command, input.Columns.c_str(),
                   error.c_str());
      return false;
    }
  }
  std::vector<ModeSchema> modes;
  if (std::string error; !ReadSchema(set.Schema(), &modes, &error)) {
    std::fprintf(stderr, "varnel %s: cannot read the schema: %s\n", command, error.c_str());
    return false;
  }
  options.Modes = &modes;

  FileSource source;
  const std::string name = input.File.empty() || input.File == "-" ? "standard input" : "'" + input.File + "'";
  if (std::string error; !source.Open(input.File.empty() ? "-" : input.File, &error)) {
    std::fprintf(stderr, "varnel %s: cannot open %s: %s\n", command, name.c_str(), error.c_str());
    return false;
  }
  // Each request is kept; its reply is left to the command.
  const GroupFunction keep = [requests](std::string_view request, std::string* reply) {
    requests->emplace_back(request);
    reply->assign("{}");
  };
  Discard output;
  BatchSummary summary;
  if (std::string error; !RunBatch(source, options, keep, output, &summary, &error)) {
    std::fprintf(stderr, "varnel %s: %s: %s\n", command, name.c_str(), error.c_str());
    return false;
  }
  return true;
}

std::string SpellIdOf(const std::string& request) {
  rapidjson::Document document;
  document.Parse(request.c_str(), request.size());
  if (document.HasParseError() || !document.IsObject()) return std::string();
  const auto spell = document.FindMember("Spell");
  if (spell == document.MemberEnd() || !spell->value.IsObject()) return std::string();
  const auto id = spell->value.FindMember("Id");
  if (id == spell->value.MemberEnd() || !id->value.IsString()) return std::string();
  return std::string(id->value.GetString(), id->value.GetStringLength());
}

}  // namespace varnel
