// varnel compare: the same requests grouped against two data folders (last
// year's reference data and a new release, say), and what changed.
//
// A record is what carries an HRG in a reply: every episode, and the spell
// of several episodes whose reply has an HRG of its own (a spell of one
// episode takes its outputs from that episode, so it is the same record).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <rapidjson/document.h>

#include "plugin/explain.h"
#include "tools/commands.h"
#include "tools/tablekeyoption.h"
#include "tools/tracetools.h"

namespace varnel {
namespace {

struct Outcome {
  std::string SpellId;
  std::string Id;  // empty for the spell's own record
  std::string Hrg;
  std::string Flag;
  bool Success = false;
};

std::string Text(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return std::string();
  const auto member = object.FindMember(name);
  if (member == object.MemberEnd() || !member->value.IsString()) return std::string();
  return std::string(member->value.GetString(), member->value.GetStringLength());
}

bool Flag(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return false;
  const auto member = object.FindMember(name);
  return member != object.MemberEnd() && member->value.IsBool() && member->value.GetBool();
}

// The records of one reply, the spell's own first.
std::vector<Outcome> RecordsOf(const std::string& reply) {
  std::vector<Outcome> records;
  rapidjson::Document document;
  document.Parse(reply.c_str(), reply.size());
  if (document.HasParseError() || !document.IsObject()) return records;
  const std::string spellId = Text(document, "Id");
  const auto episodes = document.FindMember("Episodes");
  const bool listed = episodes != document.MemberEnd() && episodes->value.IsArray();
  if (document.HasMember("HRG") && listed && episodes->value.Size() > 1) {
    records.push_back(Outcome{spellId, "", Text(document, "HRG"), Text(document, "GroupingMethodFlag"),
                              Flag(document, "Success")});
  }
  if (listed) {
    for (const rapidjson::Value& episode : episodes->value.GetArray()) {
      records.push_back(Outcome{spellId, Text(episode, "Id"), Text(episode, "HRG"),
                                Text(episode, "GroupingMethodFlag"), Flag(episode, "Success")});
    }
  }
  return records;
}

struct Change {
  Outcome A;
  Outcome B;
  std::string PartsAt;
};

struct RequestResult {
  std::size_t Records = 0;
  std::size_t HrgChanged = 0;
  std::size_t FlagChanged = 0;
  std::size_t SuccessChanged = 0;
  std::vector<std::pair<std::string, std::string>> Transitions;  // of the records whose HRG changed
  std::vector<Change> Changes;
};

// "episode 01 > procedure HRG: entry FF10A ..."
std::string Told(const vn::TraceLine& line) { return line.Path.empty() ? line.Words : line.Path + ": " + line.Words; }

// The first fact at which the two traces differ, among the facts of the
// record's own step ("episode 01", "spell") when the trace has one:
// "where: under A ...; under B ...".
std::string FirstParting(const std::vector<vn::TraceLine>& a, const std::vector<vn::TraceLine>& b,
                         const std::string& step) {
  const auto mine = [&step](const std::vector<vn::TraceLine>& lines) {
    std::vector<const vn::TraceLine*> kept;
    for (const vn::TraceLine& line : lines) {
      if (line.Path.compare(0, step.size(), step) == 0 &&
          (line.Path.size() == step.size() || line.Path.compare(step.size(), 3, " > ") == 0)) {
        kept.push_back(&line);
      }
    }
    if (kept.empty()) {
      for (const vn::TraceLine& line : lines) kept.push_back(&line);
    }
    return kept;
  };
  const std::vector<const vn::TraceLine*> x = mine(a);
  const std::vector<const vn::TraceLine*> y = mine(b);
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (*x[i] == *y[i]) continue;
    if (x[i]->Path == y[i]->Path) return x[i]->Path + ": under A " + x[i]->Words + "; under B " + y[i]->Words;
    return "under A " + Told(*x[i]) + "; under B " + Told(*y[i]);
  }
  if (x.size() > n) return "under A " + Told(*x[n]) + "; under B nothing more";
  if (y.size() > n) return "under A nothing more; under B " + Told(*y[n]);
  return std::string();
}

RequestResult CompareOne(const vn::DataSet& a, const vn::DataSet& b, const std::string& request) {
  RequestResult result;
  const std::vector<Outcome> recordsA = RecordsOf(a.Reply(request));
  const std::vector<Outcome> recordsB = RecordsOf(b.Reply(request));
  const std::size_t n = std::max(recordsA.size(), recordsB.size());
  result.Records = n;
  std::vector<std::pair<Outcome, Outcome>> changed;
  for (std::size_t i = 0; i < n; ++i) {
    const Outcome x = i < recordsA.size() ? recordsA[i] : Outcome{};
    const Outcome y = i < recordsB.size() ? recordsB[i] : Outcome{};
    const bool hrg = x.Hrg != y.Hrg;
    const bool flag = x.Flag != y.Flag;
    const bool success = x.Success != y.Success;
    result.HrgChanged += hrg;
    result.FlagChanged += flag;
    result.SuccessChanged += success;
    if (hrg) result.Transitions.emplace_back(x.Hrg, y.Hrg);
    if (hrg || flag || success) changed.emplace_back(x, y);
  }
  if (changed.empty()) return result;

  // Only a request that changed is grouped again with its traces.
  const std::vector<vn::TraceLine> linesA = vn::TraceLines(vn::Explain(a, request).Trace);
  const std::vector<vn::TraceLine> linesB = vn::TraceLines(vn::Explain(b, request).Trace);
  for (auto& [x, y] : changed) {
    const std::string step = x.Id.empty() && y.Id.empty() ? std::string("spell") : "episode " + (x.Id.empty() ? y.Id : x.Id);
    result.Changes.push_back(Change{x, y, FirstParting(linesA, linesB, step)});
  }
  return result;
}

// One RFC 4180 field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool WriteChanges(const std::string& folder, const std::vector<RequestResult>& results) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string path = (std::filesystem::path(folder) / "changes.csv").string();
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    std::fprintf(stderr, "varnel compare: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  out << "Spell.Id,Id,A.HRG,A.GroupingMethodFlag,B.HRG,B.GroupingMethodFlag,PartsAt\r\n";
  for (const RequestResult& result : results) {
    for (const Change& change : result.Changes) {
      const Outcome& known = change.A.SpellId.empty() ? change.B : change.A;
      out << CsvField(known.SpellId) << ',' << CsvField(known.Id) << ',' << CsvField(change.A.Hrg) << ','
          << CsvField(change.A.Flag) << ',' << CsvField(change.B.Hrg) << ',' << CsvField(change.B.Flag) << ','
          << CsvField(change.PartsAt) << "\r\n";
    }
  }
  out.flush();
  if (!out) {
    std::fprintf(stderr, "varnel compare: error writing '%s'\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int RunCompare(int argc, char** argv) {
  CLI::App app{
      "Groups every request of FILE (JSON lines, or a CSV extract as `varnel group` reads it; standard "
      "input without FILE or with \"-\") against the data folders A "
      "and B and reports how many records changed HRG, flag or success, and the transitions from the "
      "HRG under A to the HRG under B, most frequent first. With --out, DIR/changes.csv lists every "
      "changed record with the first step of the trace at which the two groupings part.",
      "varnel compare"};
  std::vector<std::string> folders, keyFiles;
  RequestInput input;
  std::string out;
  unsigned int jobs = 1;
  bool force = false;
  app.add_option("-d,--data", folders, "the data folders A and B, in this order (give --data twice)")
      ->required()
      ->type_name("DIR")
      ->allow_extra_args(false);
  app.add_option("--key-file", keyFiles,
                 "read the table-file key from the first line of FILE: given once, for both folders; given "
                 "twice, for A and for B in this order (default: VN_TABLE_FILE_KEY, else each folder's "
                 "TableFileKey.txt)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_option("-j,--jobs", jobs, "group on N threads, 1 to 256 (default 1)")
      ->check(CLI::Range(1u, 256u).description(""))
      ->type_name("N");
  app.add_option("-o,--out", out, "write changes.csv into this folder")->type_name("DIR");
  app.add_flag("--force", force, "compare even when a preparation reports a failure");
  AddInputOptions(app, &input);
  if (int status = ParseCommand(app, "compare", argc, argv); status >= 0) return status;
  if (folders.size() != 2) {
    std::fprintf(stderr, "varnel compare: give --data exactly twice: the data folders A and B\n");
    return 2;
  }
  if (keyFiles.size() > 2) {
    std::fprintf(stderr, "varnel compare: give --key-file once (both folders) or twice (A, then B)\n");
    return 2;
  }
  const std::string keyA = keyFiles.empty() ? std::string() : keyFiles.front();
  const std::string keyB = keyFiles.empty() ? std::string() : keyFiles.back();

  const std::shared_ptr<const vn::DataSet> a = PrepareDataSet("compare", folders[0], keyA, force);
  if (a == nullptr) return 1;
  const std::shared_ptr<const vn::DataSet> b = PrepareDataSet("compare", folders[1], keyB, force);
  if (b == nullptr) return 1;
  std::vector<std::string> requests;
  if (!ReadRequests("compare", input, *a, &requests)) return 1;

  std::vector<RequestResult> results(requests.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < requests.size();) {
      results[i] = CompareOne(*a, *b, requests[i]);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned int t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

  std::size_t records = 0, hrg = 0, flag = 0, success = 0, changed = 0;
  std::map<std::pair<std::string, std::string>, std::size_t> transitions;
  for (const RequestResult& result : results) {
    records += result.Records;
    hrg += result.HrgChanged;
    flag += result.FlagChanged;
    success += result.SuccessChanged;
    changed += result.Changes.size();
    for (const auto& transition : result.Transitions) ++transitions[transition];
  }
  std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> ordered(transitions.begin(),
                                                                                     transitions.end());
  // Most frequent first; equal counts in order of the HRGs.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });

  std::string report;
  report += "requests: " + std::to_string(requests.size()) + "\n";
  report += "records: " + std::to_string(records) + "\n";
  report += "changed: " + std::to_string(changed) + "\n";
  report += "  HRG: " + std::to_string(hrg) + "\n";
  report += "  flag: " + std::to_string(flag) + "\n";
  report += "  success: " + std::to_string(success) + "\n";
  report += "HRG under A -> HRG under B:\n";
  for (const auto& [pair, count] : ordered) {
    report += "  " + std::to_string(count) + "  " + (pair.first.empty() ? "(none)" : pair.first) + " -> " +
              (pair.second.empty() ? "(none)" : pair.second) + "\n";
  }
  if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "varnel compare: error writing the report\n");
    return 1;
  }
  if (!out.empty() && !WriteChanges(out, results)) return 1;
  return 0;
}

}  // namespace varnel
