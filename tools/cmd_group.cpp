// varnel group and varnel schema: the plug-in driven through its exported C
// interface, as a host would drive it; the batch library reads the input,
// shapes the flat tables and keeps the counts.
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "plugin/iprocessor.h"
#include "plugin/processor.h"
#include "plugin/version.h"
#include "refdata/fingerprint.h"
#include "tools/batch/run.h"
#include "tools/commandline.h"
#include "tools/commands.h"
#include "tools/tablekeyoption.h"
#include "tools/tracetools.h"

namespace varnel {
namespace {

using namespace vn::batch;

constexpr unsigned int kFirstBufferSize = 64 * 1024;
constexpr unsigned int kMaxJobs = 256;
constexpr std::size_t kWarningsShown = 10;  // lines shown per kind of warning

constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0  every line was read and grouped\n"
    "  1  the run could not do its work (data folder, input, output)\n"
    "  2  usage error\n"
    "  3  some line could not be read (the replies are still written)\n";

// The plug-in appends file names to the folder text as it stands.
std::string WithSeparator(std::string folder) {
  char last = folder.back();
  if (last != '/' && last != '\\') folder.push_back('/');
  return folder;
}

// The plug-in object behind the exports, prepared here with the command's
// key (the export CS_Prepare takes the key setting only).
vn::Processor& Plugin() { return *static_cast<vn::Processor*>(GetPlugin()); }

// The data set's fingerprint, taken on a thread of its own beside the
// preparation and the grouping: the digest reads and deciphers the six
// files again, which takes longer than the preparation, and only the
// summary at the end needs it.
class Fingerprinting {
 public:
  Fingerprinting() = default;
  Fingerprinting(const Fingerprinting&) = delete;
  Fingerprinting& operator=(const Fingerprinting&) = delete;
  ~Fingerprinting() { Finish(); }

  // Starts taking the fingerprint of `folder` into *fingerprint (empty when
  // a table cannot be read), which stays untouched until Finish.
  void Start(const std::string& folder, const vn::KeyChoice& key, std::string* fingerprint) {
    key_ = key;  // a copy of its own, wiped with this object
    thread_ = std::thread([this, folder, fingerprint] { *fingerprint = vn::FingerprintDataSet(folder, key_.Text).Hex(); });
  }
  // Waits for the fingerprint.
  void Finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  vn::KeyChoice key_;
  std::thread thread_;
};

// Prepares the plug-in with the key of `keyFile` (see ChooseCommandKey);
// false when the run must stop.
// With `fingerprinting`, the data set's fingerprint is taken meanwhile
// (see Fingerprinting::Start) into *fingerprint.
bool PrepareData(const char* command, const std::string& folder, const std::string& keyFile, bool force,
                 Fingerprinting* fingerprinting = nullptr, std::string* fingerprint = nullptr) {
  vn::KeyChoice key;
  if (!ChooseCommandKey(command, keyFile, folder, &key)) return false;
  if (fingerprinting != nullptr) fingerprinting->Start(folder, key, fingerprint);
  if (Plugin().Prepare(folder.c_str(), key)) return true;
  const std::string reason = Plugin().LastOutcome().Reason;
  if (force) {
    std::fprintf(stderr, "varnel %s: warning: preparation with '%s' reported a failure: %s; going on (--force)\n",
                 command, folder.c_str(), reason.c_str());
    return true;
  }
  std::fprintf(stderr, "varnel %s: preparation with the data folder '%s' failed: %s (%s)\n", command,
               folder.c_str(), reason.c_str(), CheckHint(folder, keyFile).c_str());
  return false;
}

std::string SchemaDocument() {
  unsigned int length = CS_GetSchema(nullptr, 0);  // the length, nothing written
  std::string document(length + 1, '\0');
  unsigned int result = CS_GetSchema(document.data(), static_cast<unsigned int>(document.size()));
  document.resize(result == length + 1 ? length : 0);
  return document;
}

// Groups one request, growing the thread's buffer until the whole reply fits.
void GroupOne(std::string_view request, std::string* reply) {
  thread_local std::vector<char> buffer(kFirstBufferSize);
  for (;;) {
    unsigned int size = static_cast<unsigned int>(buffer.size());
    unsigned int result = CS_Process(nullptr, request.data(), buffer.data(), size);
    if (result == 0) {  // cannot happen with the buffers used here
      reply->assign("{}");
      return;
    }
    if (result < size) {
      reply->assign(buffer.data(), result - 1);
      return;
    }
    buffer.resize(static_cast<std::size_t>(result) + 1);
  }
}

std::string Clock(double seconds) {
  long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

// Writes replies to standard output or rows to the table files, warnings
// and progress to standard error.
class CommandOutput : public BatchOutput {
 public:
  CommandOutput(bool strict, bool progress) : strict_(strict), progress_(progress), tally_(kWarningsShown) {}
  ~CommandOutput() override {
    for (std::FILE* file : tables_) {
      if (file != nullptr) std::fclose(file);
    }
  }

  bool OpenTables(const std::string& folder, std::string* error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    for (std::size_t t = 0; t < kTables; ++t) {
      std::string path = (std::filesystem::path(folder) / TableFileName(static_cast<Table>(t))).string();
      tables_[t] = std::fopen(path.c_str(), "wb");
      if (tables_[t] == nullptr) {
        *error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
      }
      std::setvbuf(tables_[t], nullptr, _IOFBF, 1 << 20);
    }
    return true;
  }

  // Flushes and closes what was written; false on a write error.
  bool Close() {
    bool ok = writeError_.empty();
    for (std::FILE*& file : tables_) {
      if (file == nullptr) continue;
      ok = Written(std::fclose(file) == 0) && ok;
      file = nullptr;
    }
    return Written(std::fflush(stdout) == 0 && !std::ferror(stdout)) && ok;
  }

  // Only the calling thread writes standard output: without the stream's
  // lock where the C library offers that.
  bool Reply(std::string_view reply) override {
#if defined(__GLIBC__)
    return Written(fwrite_unlocked(reply.data(), 1, reply.size(), stdout) == reply.size() &&
                   fputc_unlocked('\n', stdout) != EOF);
#else
    return Written(std::fwrite(reply.data(), 1, reply.size(), stdout) == reply.size() &&
                   std::fputc('\n', stdout) != EOF);
#endif
  }

  bool TableRows(Table table, std::string_view csv) override {
    std::FILE* file = tables_[static_cast<std::size_t>(table)];
    return Written(file != nullptr && std::fwrite(csv.data(), 1, csv.size(), file) == csv.size());
  }

  // The reason of the first write that failed; empty when none did.
  const std::string& writeError() const { return writeError_; }

  void Warning(const InputWarning& warning) override {
    if (!tally_.Admit(warning.Kind)) return;
    ClearProgress();
    const char* label = strict_ && IsLineWarning(warning.Kind) ? "error" : "warning";
    std::string text = DescribeWarning(warning);
    if (warning.Line > 0) {
      std::fprintf(stderr, "varnel group: %s: line %llu: %s\n", label, static_cast<unsigned long long>(warning.Line),
                   text.c_str());
    } else {
      std::fprintf(stderr, "varnel group: %s: %s\n", label, text.c_str());
    }
  }

  void Progress(uint64_t records, const ByteSource& source) override {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown_ < std::chrono::milliseconds(250)) return;
    lastShown_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    std::string line = std::to_string(records) + " records, " +
                       std::to_string(static_cast<uint64_t>(elapsed > 0 ? records / elapsed : 0)) + "/s, " +
                       Clock(elapsed) + " elapsed";
    uint64_t consumed = source.Consumed(), size = source.Size();
    if (size > 0 && consumed > 0 && consumed <= size) {
      double left = elapsed * static_cast<double>(size - consumed) / static_cast<double>(consumed);
      line += ", " + Clock(left) + " left";
    }
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    shown_ = true;
  }

  void ClearProgress() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    shown_ = false;
  }

  // The counts of the warnings beyond those shown.
  void WarningsNotShown() {
    for (std::size_t k = 0; k < kWarningKinds; ++k) {
      auto kind = static_cast<WarningKind>(k);
      if (tally_.Count(kind) <= kWarningsShown) continue;
      std::fprintf(stderr, "varnel group: %llu more lines with a %s warning\n",
                   static_cast<unsigned long long>(tally_.Count(kind) - kWarningsShown),
                   std::string(WarningKindName(kind)).c_str());
    }
  }

 private:
  bool Written(bool ok) {
    if (!ok && writeError_.empty()) writeError_ = std::strerror(errno);
    return ok;
  }

  bool strict_;
  bool progress_;
  std::string writeError_;
  WarningTally tally_;
  std::FILE* tables_[kTables] = {};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastShown_{};
  bool shown_ = false;
};

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

int RunGroup(int argc, char** argv) {
  CLI::App app{
      "Prepares the plug-in with the table files of DIR, then groups the requests of FILE (standard input\n"
      "without FILE or with \"-\"): JSON lines, one request per line, or a CSV extract, one row per episode or\n"
      "record with a header row that names the columns. The format comes from the extension (.csv, .jsonl,\n"
      "each optionally .gz); --input overrides it. Without --out one reply per request line (per spell for an\n"
      "extract) goes to standard output in input order; blank and unreadable lines are answered {}. With\n"
      "--out the replies become the tables spells.csv, records.csv, unbundled.csv and errors.csv in DIR.\n"
      "A summary goes to standard error at the end.",
      "varnel group"};
  app.footer(kExitStatuses);
  std::string data, keyFile, file, mode, input, delimiter, columns, out, summaryFile;
  std::vector<std::string> keep;
  unsigned int jobs = 1;
  bool force = false, strict = false, progress = false, noProgress = false;
  app.add_option("FILE", file, "the requests: .jsonl or .csv, optionally .gz; - for standard input")
      ->type_name("FILE");
  app.add_option("-d,--data", data, "the data folder (a trailing separator is added if missing)")->type_name("DIR");
  app.add_option("--key-file", keyFile, kKeyFileHelp)->type_name("FILE");
  app.add_option("--mode", mode, "the grouping method of an extract (APC, NAC, EM, ACC, NCC, PCC, NRD)")
      ->type_name("MODE");
  app.add_option("--input", input, "the input format, overriding the extension: csv or jsonl")
      ->check(CLI::IsMember({"csv", "jsonl"}).description(""))
      ->type_name("FORMAT");
  app.add_option("--delimiter", delimiter, "the extract's separator: , ; | or tab (default: from the header)")
      ->check(CLI::IsMember({",", ";", "|", "tab", "\t"}).description(""))
      ->type_name("SEP");
  app.add_option("--columns", columns,
                 "a CSV of two columns, the extract's header and the field name it stands for")
      ->type_name("MAP.csv");
  app.add_option("--keep", keep, "input columns carried through to records.csv")
      ->delimiter(',')
      ->type_name("COL,...");
  app.add_option("-o,--out", out, "write the flat tables into this folder instead of replies")->type_name("DIR");
  app.add_option("--summary", summaryFile, "also write the summary to this file, as JSON")
      ->type_name("FILE.json");
  CLI::Option* progressOption = app.add_flag("--progress", progress, "show a progress line on standard error");
  app.add_flag("--no-progress", noProgress, "never show the progress line (default: only on a terminal)")
      ->excludes(progressOption);
  app.add_flag("--strict", strict,
               "a line with a member the plug-in would ignore, or that cannot be read, is an error: not grouped");
  app.add_option("-j,--jobs", jobs, "group on N threads, 1 to 256 (default 1); output order is kept")
      ->check(CLI::Range(1u, kMaxJobs).description(""))
      ->type_name("N");
  app.add_flag("--force", force, "group even when preparation reports a failure");
  if (int status = ParseCommand(app, "group", argc, argv); status >= 0) return status;
  if (data.empty()) return UsageError("group", "--data DIR is required");

  BatchOptions options;
  options.Format = input == "csv" ? InputFormat::kCsv : InputFormat::kJsonLines;
  if (input.empty()) {
    std::string_view name = file;
    if (EndsWith(name, ".gz")) name.remove_suffix(3);
    if (EndsWith(name, ".csv")) options.Format = InputFormat::kCsv;
  }
  if (options.Format == InputFormat::kCsv && mode.empty()) {
    return UsageError("group", "a CSV extract needs --mode MODE");
  }
  options.Mode = mode;
  options.Delimiter = delimiter.empty() ? 0 : delimiter == "tab" ? '\t' : delimiter[0];
  options.Keep = keep;
  options.Strict = strict;
  options.Tables = !out.empty();
  options.Replies = out.empty();
  options.Jobs = jobs;

  if (!columns.empty()) {
    FileSource map;
    std::string error;
    if (!map.Open(columns, &error) || !ReadColumnMap(map, &options.ColumnMap, &error)) {
      std::fprintf(stderr, "varnel group: cannot read the column map '%s': %s\n", columns.c_str(), error.c_str());
      return 1;
    }
  }
  FileSource source;
  const std::string inputName = file.empty() || file == "-" ? "standard input" : "'" + file + "'";
  if (std::string error; !source.Open(file.empty() ? "-" : file, &error)) {
    std::fprintf(stderr, "varnel group: cannot open %s: %s\n", inputName.c_str(), error.c_str());
    return 1;
  }
  BatchSummary summary;
  summary.Version = vn::kPluginVersion;
  summary.Build = vn::BuildDescription();
  Fingerprinting fingerprinting;  // joined before `summary` goes
  if (!PrepareData("group", WithSeparator(data), keyFile, force, &fingerprinting, &summary.DataFingerprint)) {
    return 1;
  }
  std::vector<ModeSchema> modes;
  if (std::string error; !ReadSchema(SchemaDocument(), &modes, &error)) {
    std::fprintf(stderr, "varnel group: cannot read the plug-in's schema: %s\n", error.c_str());
    return 1;
  }
  options.Modes = &modes;

  // Replies into a file or a pipe go out in large writes rather than one
  // every few kilobytes; a terminal keeps its line buffering.
  if (options.Replies && !::isatty(1)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
  CommandOutput output(strict, progress || (!noProgress && ::isatty(2)));
  if (std::string error; options.Tables && !output.OpenTables(out, &error)) {
    std::fprintf(stderr, "varnel group: %s\n", error.c_str());
    return 1;
  }
  // The run's buffers go with the process, as the tables do (see main).
  static std::shared_ptr<void> runStorage;
  options.Storage = &runStorage;
  std::string error;
  auto start = std::chrono::steady_clock::now();
  bool ran = RunBatch(source, options, GroupOne, output, &summary, &error);
  summary.ElapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool written = output.Close();
  fingerprinting.Finish();
  output.ClearProgress();
  output.WarningsNotShown();
  std::fprintf(stderr, "varnel group: %s", summary.Text().c_str());
  int status = summary.UnreadableLines > 0 ? 3 : 0;
  if (!written) {
    std::fprintf(stderr, "varnel group: error writing the %s: %s\n", options.Tables ? "tables" : "replies",
                 output.writeError().c_str());
    status = 1;
  } else if (!ran) {
    std::fprintf(stderr, "varnel group: %s: %s\n", inputName.c_str(), error.c_str());
    status = 1;
  }
  if (!summaryFile.empty()) {
    std::FILE* json = std::fopen(summaryFile.c_str(), "wb");
    std::string text = summary.Json();
    bool ok = json != nullptr && std::fwrite(text.data(), 1, text.size(), json) == text.size();
    if (json != nullptr) ok = std::fclose(json) == 0 && ok;
    if (!ok) {
      std::fprintf(stderr, "varnel group: cannot write the summary '%s'\n", summaryFile.c_str());
      status = 1;
    }
  }
  return status;
}

int RunSchema(int argc, char** argv) {
  CLI::App app{
      "Prepares the plug-in with the table files of DIR and prints the schema document: the grouping\n"
      "methods with their input and output fields.",
      "varnel schema"};
  app.footer("Exit status: 0 printed, 1 preparation or writing failed, 2 usage error.");
  std::string data, keyFile;
  bool force = false;
  app.add_option("-d,--data", data, "the data folder (a trailing separator is added if missing)")->type_name("DIR");
  app.add_option("--key-file", keyFile, kKeyFileHelp)->type_name("FILE");
  app.add_flag("--force", force, "print the schema even when preparation reports a failure");
  if (int status = ParseCommand(app, "schema", argc, argv); status >= 0) return status;
  if (data.empty()) return UsageError("schema", "--data DIR is required");
  if (!PrepareData("schema", WithSeparator(data), keyFile, force)) return 1;
  std::string document = SchemaDocument();
  document.push_back('\n');
  if (document.size() == 1 || std::fwrite(document.data(), 1, document.size(), stdout) != document.size() ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "varnel schema: error writing the schema\n");
    return 1;
  }
  return 0;
}

}  // namespace varnel
