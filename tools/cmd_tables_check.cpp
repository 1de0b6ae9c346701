// varnel tables check DIR: whether a data folder loads and every grouping
// method prepares, and if not, why; what in its tables changes values
// (the table lint, refdata/tablelint.h); and the data set's fingerprint.
// What each method needs is read from the mode registry, so the verdict is
// the plug-in's own.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "modes/registry.h"
#include "refdata/fingerprint.h"
#include "refdata/needs.h"
#include "refdata/referencedata.h"
#include "refdata/tablelint.h"
#include "tools/cmd_tables.h"
#include "tools/tablekeyoption.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

std::string Plural(int64_t n, const char* one, const char* many) {
  return vn::Decimal(n) + " " + (n == 1 ? one : many);
}

// One mode object of each registered mode, by ascending name (the order
// in which the plug-in prepares them).
std::vector<std::unique_ptr<vn::ModeBase>> ModesByName() {
  std::vector<std::unique_ptr<vn::ModeBase>> modes = vn::MakeModeSet();
  std::sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
    return std::string_view(a->Name()) < std::string_view(b->Name());
  });
  return modes;
}

void AddOnce(std::vector<std::string>& names, std::string_view name) {
  if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return;
  names.emplace_back(name);
}

// The validation lists of a mode's field checks, each once, in check order.
std::vector<std::string> ValidationListsOf(const vn::ModeDescription& description) {
  std::vector<std::string> lists;
  for (const vn::FieldCheckSpec& check : description.Checks) AddOnce(lists, check.List);
  return lists;
}

// Every validation list some mode checks against, each once.
std::vector<std::string> ReliedOnValidationLists(const std::vector<std::unique_ptr<vn::ModeBase>>& modes) {
  std::vector<std::string> lists;
  for (const auto& mode : modes) {
    for (const std::string& list : ValidationListsOf(mode->Describe())) AddOnce(lists, list);
  }
  return lists;
}

// Every name some mode binds, each once: the lists, then the trigger names.
std::vector<vn::Need> ReliedOnNeeds(const std::vector<std::unique_ptr<vn::ModeBase>>& modes) {
  std::vector<vn::Need> needs;
  for (bool lists : {true, false}) {
    for (const auto& mode : modes) {
      for (const vn::Need& need : mode->Describe().Needs) {
        if ((need.Kind == vn::NeedKind::kList) != lists) continue;
        if (std::find(needs.begin(), needs.end(), need) == needs.end()) needs.push_back(need);
      }
    }
  }
  return needs;
}

struct ModeVerdict {
  std::string Name;
  bool Prepares = false;
  std::string FirstMissing;        // the first failing lookup, in words
  bool FailedOtherwise = false;    // every name present, and still no preparation
  std::vector<std::string> Notes;  // what it prepares without
};

// Everything the check found, printed as text or as JSON.
struct CheckResult {
  std::string Folder;
  bool FolderWithoutSeparator = false;
  CommandKey Key;
  vn::LoadReport Load;
  bool Loaded = false;
  vn::LintReport Lint;
  std::optional<vn::DataSetFingerprint> Fingerprint;
  std::vector<std::string> Missing;  // names some method relies on, in words
  std::vector<ModeVerdict> Modes;

  bool KeyUsable() const { return Key.Problem.empty(); }
  bool AllPrepare() const {
    return Loaded && !Modes.empty() &&
           std::all_of(Modes.begin(), Modes.end(), [](const ModeVerdict& m) { return m.Prepares; });
  }
  bool Good() const { return KeyUsable() && !Lint.KeyFailed && AllPrepare() && Lint.Errors() == 0; }
  bool AllOpened() const {
    return std::all_of(Load.Tables.begin(), Load.Tables.end(),
                       [](const vn::TableLoadReport& t) { return !t.Attempted || t.Opened; });
  }
};

CheckResult Check(const CheckRequest& request, std::string folder) {
  CheckResult result;
  if (folder.back() != '/' && folder.back() != static_cast<char>(fs::path::preferred_separator)) {
    result.FolderWithoutSeparator = true;
    folder += '/';
  }
  result.Folder = folder;
  result.Key = FindCommandKey(request.KeyFile, folder);
  if (!result.KeyUsable()) return result;

  vn::ReferenceData data;
  result.Loaded = data.Load(folder, result.Key.Value);
  result.Load = data.Report();
  result.Lint = vn::LintDataSet(vn::LintInput{folder, result.Key.Value, result.Key.Origin, &result.Load});
  // A key that deciphers nothing is the one finding: no fingerprint, no
  // cascade of names that are "missing" from garbage.
  if (result.Lint.KeyFailed) return result;
  result.Fingerprint = vn::FingerprintDataSet(folder, result.Key.Value);

  const std::vector<std::unique_ptr<vn::ModeBase>> modes = ModesByName();
  for (const std::string& name : ReliedOnValidationLists(modes)) {
    if (vn::FindIn(data.ValidationLists, name) == nullptr) {
      result.Missing.push_back("validation list \"" + name + "\" (ValidationLists.csv.enc)");
    }
  }
  for (const vn::Need& need : ReliedOnNeeds(modes)) {
    if (!vn::HasNeed(data, need)) result.Missing.push_back(vn::DescribeNeed(data, need));
  }
  for (const std::unique_ptr<vn::ModeBase>& mode : modes) {
    // The mode's own preparation walks its needs and keeps the first
    // missing one: the verdict is the plug-in's.
    ModeVerdict verdict;
    verdict.Name = mode->Name();
    verdict.Prepares = mode->Prepare(data);
    if (const vn::Need* first = mode->FirstMissing()) {
      verdict.FirstMissing = vn::DescribeNeed(data, *first);
    } else if (!verdict.Prepares) {
      verdict.FailedOtherwise = true;
    }
    const vn::ModeDescription& description = mode->Describe();
    for (const vn::Need& need : description.Needs) {
      if (need.Kind == vn::NeedKind::kTriggerMapIfSet && vn::FindIn(data.Triggers, need.Name) == nullptr) {
        verdict.Notes.push_back("trigger set \"" + std::string(need.Name) +
                                "\" is absent; the method prepares without it");
      }
    }
    std::string dropped;
    for (const std::string& list : ValidationListsOf(description)) {
      if (vn::FindIn(data.ValidationLists, list) == nullptr) {
        dropped += dropped.empty() ? "" : ", ";
        dropped += "\"" + list + "\"";
      }
    }
    if (!dropped.empty()) {
      verdict.Notes.push_back("validation lists missing, so those field checks are left out: " + dropped);
    }
    result.Modes.push_back(std::move(verdict));
  }
  return result;
}

std::string FindingPlace(const vn::LintFinding& f) {
  if (f.FileName.empty()) return "";
  return f.Row > 0 ? f.FileName + " row " + vn::Decimal(f.Row) + ": " : f.FileName + ": ";
}

void PrintFindings(const vn::LintReport& lint) {
  std::printf("\nFindings: ");
  if (lint.Findings.empty()) {
    std::printf("none\n");
    return;
  }
  std::printf("%s, %s\n", Plural(lint.Errors(), "error", "errors").c_str(),
              Plural(lint.Warnings(), "warning", "warnings").c_str());
  for (const vn::LintFinding& f : lint.Findings) {
    std::printf("  %-8s %s%s\n", f.Severity == vn::LintSeverity::kError ? "error" : "warning",
                FindingPlace(f).c_str(), f.Message.c_str());
  }
}

void PrintText(const CheckResult& r) {
  std::printf("Data folder: %s\n", r.Folder.c_str());
  if (r.FolderWithoutSeparator) {
    const std::string given = r.Folder.substr(0, r.Folder.size() - 1);
    std::printf(
        "  note: the folder does not end with a path separator. The plug-in appends each file name\n"
        "  to the folder text unchanged, so given this text it would look for %sValidationLists.csv.enc\n"
        "  and fail to load. Pass the folder with a trailing separator. Checking %s instead.\n",
        given.c_str(), r.Folder.c_str());
  }

  std::printf("\nKey: ");
  if (!r.KeyUsable()) {
    std::printf("not usable: %s\n", r.Key.Problem.c_str());
    std::printf("\nNo table file was opened: the plug-in cannot load without a usable key.\n");
    return;
  }
  std::printf("from %s\n", r.Key.Origin.c_str());
  if (!r.Key.Note.empty()) std::printf("  note: %s\n", r.Key.Note.c_str());
  if (r.Lint.KeyFailed) {
    PrintFindings(r.Lint);
    std::printf("\nResult: the key does not decipher these files; nothing else was checked\n");
    return;
  }
  std::printf("Fingerprint: %s\n", r.Fingerprint && r.Fingerprint->Complete
                                       ? r.Fingerprint->Hex().c_str()
                                       : "none (not every table file could be read)");

  std::printf("\nTable files (in load order):\n");
  for (const vn::TableLoadReport& t : r.Load.Tables) {
    std::printf("  %s\n", t.FileName.c_str());
    if (!t.Attempted) {
      std::printf("    not read: loading stopped before this file\n");
      continue;
    }
    if (!t.Opened) {
      std::printf("    NOT OPENED: %s\n", t.EndReason.c_str());
      continue;
    }
    std::printf("    opened; %s loaded", Plural(t.RowsRead, "row", "rows").c_str());
    if (t.RowsSkipped > 0) std::printf(", %s skipped", Plural(t.RowsSkipped, "row", "rows").c_str());
    std::printf("\n    %s\n", t.EndReason.c_str());
  }

  std::printf("\nLoad: ");
  if (!r.Load.StopError.empty()) {
    std::printf("STOPPED with the error \"%s\"\n  %s\n  The files after it were not loaded.\n",
                r.Load.StopError.c_str(), r.Load.StopDetail.c_str());
  } else if (!r.AllOpened()) {
    std::printf("FAILED: not every table file could be opened\n");
  } else if (const vn::TableLoadReport* failed = r.Load.FirstFailedTable()) {
    std::printf("FAILED: %s, row %lld: %s\n", failed->FileName.c_str(), static_cast<long long>(failed->EndRow),
                failed->EndReason.c_str());
  } else {
    std::printf("complete\n");
  }

  PrintFindings(r.Lint);

  std::printf("\nNames the grouping methods rely on:\n");
  for (const std::string& missing : r.Missing) std::printf("  missing: %s\n", missing.c_str());
  if (r.Missing.empty()) std::printf("  all present\n");

  std::printf("\nGrouping methods:\n");
  if (!r.Loaded) {
    std::printf(
        "  (the load failed, so the plug-in would prepare none of them; what follows shows what\n"
        "  the tables loaded so far provide)\n");
  }
  for (const ModeVerdict& mode : r.Modes) {
    std::printf("  %-4s %s\n", mode.Name.c_str(), mode.Prepares ? "prepares" : "DOES NOT PREPARE");
    if (!mode.FirstMissing.empty()) {
      std::printf("       first failing lookup: %s\n", mode.FirstMissing.c_str());
    } else if (mode.FailedOtherwise) {
      std::printf("       every name it binds is present; its preparation failed for another reason\n");
    }
    for (const std::string& note : mode.Notes) std::printf("       note: %s\n", note.c_str());
  }

  const char* result = "the data folder loads and every grouping method prepares";
  if (!r.AllPrepare()) {
    result = "preparation with this data folder would fail (see above)";
  } else if (r.Lint.Errors() > 0) {
    result = "the data folder loads and every grouping method prepares, but its tables hold errors that "
             "change values (see Findings)";
  }
  std::printf("\nResult: %s\n", result);
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void String(JsonWriter& w, const std::string& text) { w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size())); }
void Key(JsonWriter& w, const char* name) { w.Key(name); }
void StringOrNull(JsonWriter& w, const std::string& text) {
  if (text.empty()) {
    w.Null();
  } else {
    String(w, text);
  }
}

void WriteFinding(JsonWriter& w, const vn::LintFinding& f) {
  w.StartObject();
  Key(w, "severity");
  w.String(f.Severity == vn::LintSeverity::kError ? "error" : "warning");
  Key(w, "code");
  String(w, f.Code);
  Key(w, "file");
  StringOrNull(w, f.FileName);
  Key(w, "row");
  if (f.Row > 0) {
    w.Int64(f.Row);
  } else {
    w.Null();
  }
  Key(w, "count");
  w.Int64(f.Count);
  Key(w, "message");
  String(w, f.Message);
  w.EndObject();
}

std::string PrintJson(const CheckResult& r) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Key(w, "folder");
  String(w, r.Folder);
  Key(w, "key");
  w.StartObject();
  Key(w, "origin");
  String(w, r.Key.Origin);
  Key(w, "usable");
  w.Bool(r.KeyUsable());
  Key(w, "problem");
  StringOrNull(w, r.Key.Problem);
  Key(w, "note");
  StringOrNull(w, r.Key.Note);
  Key(w, "deciphers");
  w.Bool(r.KeyUsable() && !r.Lint.KeyFailed);
  w.EndObject();

  const bool complete = r.Fingerprint && r.Fingerprint->Complete;
  Key(w, "fingerprint");
  StringOrNull(w, complete ? r.Fingerprint->Hex() : std::string());

  Key(w, "tables");
  w.StartArray();
  for (std::size_t i = 0; i < r.Load.Tables.size() && r.KeyUsable() && !r.Lint.KeyFailed; ++i) {
    const vn::TableLoadReport& t = r.Load.Tables[i];
    w.StartObject();
    Key(w, "file");
    String(w, t.FileName);
    Key(w, "attempted");
    w.Bool(t.Attempted);
    Key(w, "opened");
    w.Bool(t.Opened);
    Key(w, "rowsLoaded");
    w.Int64(t.RowsRead);
    Key(w, "rowsSkipped");
    w.Int64(t.RowsSkipped);
    Key(w, "endedCleanly");
    w.Bool(t.Attempted && t.EndedCleanly());
    Key(w, "endRow");
    w.Int64(t.EndRow);
    Key(w, "endReason");
    String(w, t.EndReason);
    Key(w, "digest");
    const bool read = r.Fingerprint && i < r.Fingerprint->Tables.size() && r.Fingerprint->Tables[i].Read;
    StringOrNull(w, read ? vn::DigestHex(r.Fingerprint->Tables[i].Digest) : std::string());
    w.EndObject();
  }
  w.EndArray();

  Key(w, "load");
  w.StartObject();
  Key(w, "complete");
  w.Bool(r.Loaded);
  Key(w, "stopError");
  StringOrNull(w, r.Load.StopError);
  Key(w, "stopDetail");
  StringOrNull(w, r.Load.StopDetail);
  w.EndObject();

  Key(w, "errors");
  w.Int64(r.KeyUsable() ? r.Lint.Errors() : 1);
  Key(w, "warnings");
  w.Int64(r.Lint.Warnings());
  Key(w, "findings");
  w.StartArray();
  for (const vn::LintFinding& f : r.Lint.Findings) WriteFinding(w, f);
  if (!r.KeyUsable()) WriteFinding(w, vn::LintFinding{vn::LintSeverity::kError, "key", "", 0, 0, r.Key.Problem});
  w.EndArray();

  Key(w, "missing");
  w.StartArray();
  for (const std::string& missing : r.Missing) String(w, missing);
  w.EndArray();

  Key(w, "modes");
  w.StartArray();
  for (const ModeVerdict& mode : r.Modes) {
    w.StartObject();
    Key(w, "name");
    String(w, mode.Name);
    Key(w, "prepares");
    w.Bool(mode.Prepares);
    Key(w, "firstMissing");
    StringOrNull(w, mode.FirstMissing);
    Key(w, "notes");
    w.StartArray();
    for (const std::string& note : mode.Notes) String(w, note);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();

  Key(w, "ok");
  w.Bool(r.Good());
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

int RunCheck(const CheckRequest& request) {
  std::error_code ec;
  if (!fs::is_directory(request.Folder, ec)) {
    std::fprintf(stderr, "varnel tables check: %s is not a folder\n", request.Folder.c_str());
    return 1;
  }
  const CheckResult result = Check(request, request.Folder);
  if (request.Json) {
    const std::string json = PrintJson(result);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
  } else {
    PrintText(result);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "varnel tables check: cannot write the report to standard output\n");
    return 1;
  }
  return result.Good() ? 0 : 1;
}

}  // namespace varnel
