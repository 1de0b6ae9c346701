// varnel tables check DIR: whether a data folder loads and every grouping
// method prepares, and if not, why. What each method needs is read from
// the mode registry, so the verdict is the plug-in's own.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "modes/registry.h"
#include "refdata/needs.h"
#include "refdata/referencedata.h"
#include "refdata/tablekey.h"
#include "tools/cmd_tables.h"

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

}  // namespace

int RunTablesCheck(int argc, char** argv) {
  if (argc == 1 && (std::string_view(argv[0]) == "--help" || std::string_view(argv[0]) == "-h")) {
    PrintTablesUsage(stdout);
    return 0;
  }
  if (argc != 1) {
    std::fputs("varnel tables check: expected one data folder\n", stderr);
    return 2;
  }
  std::string folder = argv[0];
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "varnel tables check: %s is not a folder\n", folder.c_str());
    return 1;
  }
  std::printf("Data folder: %s\n", folder.c_str());
  if (folder.back() != '/' && folder.back() != static_cast<char>(fs::path::preferred_separator)) {
    std::printf(
        "  note: the folder does not end with a path separator. The plug-in appends each file name\n"
        "  to the folder text unchanged, so given this text it would look for %sValidationLists.csv.enc\n"
        "  and fail to load. Pass the folder with a trailing separator. Checking %s/ instead.\n",
        folder.c_str(), folder.c_str());
    folder += '/';
  }

  vn::ReferenceData data;
  const bool loaded = data.Load(folder);
  const vn::LoadReport& report = data.Report();

  std::printf("\nKey: ");
  if (report.KeyProblem.empty()) {
    if (report.Key == vn::KeySource::KeyFile) {
      std::printf("found in the key file %s%s\n", folder.c_str(), vn::kTableKeyFileName);
    } else {
      std::printf("found in %s\n", std::string(vn::KeySourceText(report.Key)).c_str());
    }
  } else {
    std::printf("not usable: %s\n", report.KeyProblem.c_str());
    std::printf("\nNo table file was opened: the plug-in cannot load without a usable key.\n");
    return 1;
  }

  std::printf("\nTable files (in load order):\n");
  bool allOpened = true;
  // No file gave a single row, and some ended at a first row of the wrong
  // shape: the sign of a wrong key.
  bool anyRow = false;
  bool misfitFirstRow = false;
  int opened = 0;
  for (const vn::TableLoadReport& t : report.Tables) {
    std::printf("  %s\n", t.FileName.c_str());
    if (!t.Attempted) {
      std::printf("    not read: loading stopped before this file\n");
      continue;
    }
    if (!t.Opened) {
      allOpened = false;
      std::printf("    NOT OPENED: %s\n", t.EndReason.c_str());
      continue;
    }
    ++opened;
    if (t.RowsRead + t.RowsSkipped > 0) {
      anyRow = true;
    } else if (t.EndFieldCount != 0 && !t.EndedAtPadding) {
      misfitFirstRow = true;
    }
    std::printf("    opened; %s loaded", Plural(t.RowsRead, "row", "rows").c_str());
    if (t.RowsSkipped > 0) std::printf(", %s skipped", Plural(t.RowsSkipped, "row", "rows").c_str());
    std::printf("\n    %s\n", t.EndReason.c_str());
  }
  if (opened > 0 && !anyRow && misfitFirstRow) {
    std::printf(
        "\n  No file gave a single row: the key is probably not the key these files were\n"
        "  enciphered with (or the files are damaged).\n");
  }

  std::printf("\nLoad: ");
  if (!report.StopError.empty()) {
    std::printf("STOPPED with the error \"%s\"\n  %s\n  The files after it were not loaded.\n",
                report.StopError.c_str(), report.StopDetail.c_str());
  } else if (!allOpened) {
    std::printf("FAILED: not every table file could be opened\n");
  } else if (const vn::TableLoadReport* failed = report.FirstFailedTable()) {
    std::printf("FAILED: %s, row %lld: %s\n", failed->FileName.c_str(),
                static_cast<long long>(failed->EndRow), failed->EndReason.c_str());
  } else {
    std::printf("complete\n");
  }

  const std::vector<std::unique_ptr<vn::ModeBase>> modes = ModesByName();

  std::printf("\nNames the grouping methods rely on:\n");
  int missing = 0;
  for (const std::string& name : ReliedOnValidationLists(modes)) {
    if (vn::FindIn(data.ValidationLists, name) != nullptr) continue;
    ++missing;
    std::printf("  missing: validation list \"%s\" (ValidationLists.csv.enc)\n", name.c_str());
  }
  for (const vn::Need& need : ReliedOnNeeds(modes)) {
    if (vn::HasNeed(data, need)) continue;
    ++missing;
    std::printf("  missing: %s\n", vn::DescribeNeed(data, need).c_str());
  }
  if (missing == 0) std::printf("  all present\n");

  std::printf("\nGrouping methods:\n");
  if (!loaded) {
    std::printf(
        "  (the load failed, so the plug-in would prepare none of them; what follows shows what\n"
        "  the tables loaded so far provide)\n");
  }
  bool allPrepare = true;
  for (const std::unique_ptr<vn::ModeBase>& mode : modes) {
    // The mode's own preparation walks its needs and keeps the first
    // missing one: the verdict is the plug-in's.
    const bool prepared = mode->Prepare(data);
    if (!prepared || !loaded) allPrepare = false;
    std::printf("  %-4s %s\n", mode->Name(), prepared ? "prepares" : "DOES NOT PREPARE");
    if (const vn::Need* first = mode->FirstMissing()) {
      std::printf("       first failing lookup: %s\n", vn::DescribeNeed(data, *first).c_str());
    } else if (!prepared) {
      std::printf("       every name it binds is present; its preparation failed for another reason\n");
    }
    const vn::ModeDescription& description = mode->Describe();
    for (const vn::Need& need : description.Needs) {
      if (need.Kind == vn::NeedKind::kTriggerMapIfSet && vn::FindIn(data.Triggers, need.Name) == nullptr) {
        std::printf("       note: trigger set \"%s\" is absent; the method prepares without it\n",
                    std::string(need.Name).c_str());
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
      std::printf("       note: validation lists missing, so those field checks are left out: %s\n",
                  dropped.c_str());
    }
  }

  const bool good = loaded && allPrepare;
  std::printf("\nResult: %s\n", good ? "the data folder loads and every grouping method prepares"
                                     : "preparation with this data folder would fail (see above)");
  return good ? 0 : 1;
}

}  // namespace varnel
