// varnel tables encrypt|decrypt|check: the data tools for table files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "modes/acc/accprocessor.h"
#include "modes/apc/apcprocessor.h"
#include "modes/em/emprocessor.h"
#include "modes/nac/nacprocessor.h"
#include "modes/ncc/nccprocessor.h"
#include "modes/pcc/pccprocessor.h"
#include "modes/renal/renalprocessor.h"
#include "refdata/blowfish.h"
#include "refdata/referencedata.h"
#include "refdata/tablefilereader.h"
#include "refdata/tablefilewriter.h"
#include "refdata/tablekey.h"
#include "tools/commands.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

void PrintTablesUsage(std::FILE* out) {
  std::fputs(
      "usage: varnel tables encrypt [--key-file FILE] IN OUT\n"
      "       varnel tables decrypt [--key-file FILE] IN OUT\n"
      "       varnel tables check DIR\n"
      "\n"
      "encrypt  enciphers the plain table file IN into OUT (a final line feed is\n"
      "         added when IN lacks one; the file is padded to whole blocks)\n"
      "decrypt  deciphers the table file IN into OUT (the padding is dropped)\n"
      "check    loads the data folder DIR and explains whether each table file\n"
      "         loads and whether each grouping method would prepare\n"
      "\n"
      "The key is read from --key-file (its first line), else from the\n"
      "environment variable VN_TABLE_FILE_KEY, else from the first line of\n"
      "TableFileKey.txt beside IN (for check: in DIR). It must be exactly 15\n"
      "printable ASCII characters. The key is never printed.\n",
      out);
}

struct CipherArgs {
  std::string keyFile;
  std::string in;
  std::string out;
};

// Parses [--key-file FILE] IN OUT. Returns false (after a message) on a
// usage error.
bool ParseCipherArgs(const char* command, int argc, char** argv, CipherArgs* args) {
  int positional = 0;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--key-file") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "varnel tables %s: --key-file needs a file name\n", command);
        return false;
      }
      args->keyFile = argv[++i];
    } else if (arg.starts_with("--key-file=")) {
      args->keyFile = std::string(arg.substr(std::strlen("--key-file=")));
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "varnel tables %s: unknown option '%s'\n", command, argv[i]);
      return false;
    } else if (positional == 0) {
      args->in = argv[i];
      ++positional;
    } else if (positional == 1) {
      args->out = argv[i];
      ++positional;
    } else {
      std::fprintf(stderr, "varnel tables %s: too many arguments\n", command);
      return false;
    }
  }
  if (positional != 2) {
    std::fprintf(stderr, "varnel tables %s: expected an input and an output file\n", command);
    return false;
  }
  return true;
}

// The key for one file: --key-file, else the setting with the folder of IN.
bool FindKey(const char* command, const CipherArgs& args, std::string* key) {
  vn::TableKey found;
  if (!args.keyFile.empty()) {
    found = vn::ReadTableKeyFile(args.keyFile);
  } else {
    fs::path folder = fs::path(args.in).parent_path();
    std::string prefix = folder.empty() ? std::string() : (folder / "").string();
    found = vn::ResolveTableKey(prefix);
  }
  if (!found.Problem.empty()) {
    std::fprintf(stderr, "varnel tables %s: %s\n", command, found.Problem.c_str());
    return false;
  }
  *key = std::move(found.Value);
  return true;
}

// Refuses to write over the input, and makes the output's folder (the
// build writes into a fresh data folder).
bool PrepareOutput(const char* command, const CipherArgs& args) {
  std::error_code ec;
  if (fs::exists(args.out, ec) && fs::equivalent(args.in, args.out, ec)) {
    std::fprintf(stderr, "varnel tables %s: the output file is the input file\n", command);
    return false;
  }
  fs::path folder = fs::path(args.out).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "varnel tables %s: cannot create the folder %s: %s\n", command,
                   folder.string().c_str(), ec.message().c_str());
      return false;
    }
  }
  return true;
}

void RemovePartial(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

int Encrypt(int argc, char** argv) {
  CipherArgs args;
  if (!ParseCipherArgs("encrypt", argc, argv, &args)) return 2;
  std::string key;
  if (!FindKey("encrypt", args, &key)) return 1;
  if (!PrepareOutput("encrypt", args)) return 1;
  std::FILE* in = vn::OpenSharedForRead(args.in);
  if (in == nullptr) {
    std::fprintf(stderr, "varnel tables encrypt: cannot open %s: %s\n", args.in.c_str(), std::strerror(errno));
    return 1;
  }
  vn::TableFileWriter writer;
  if (!writer.Open(args.out, key)) {
    std::fprintf(stderr, "varnel tables encrypt: cannot create %s: %s\n", args.out.c_str(), std::strerror(errno));
    std::fclose(in);
    return 1;
  }
  char buffer[1 << 16];
  bool ok = true;
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (!writer.Write(std::string_view(buffer, got))) {
      ok = false;
      break;
    }
  }
  bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (readFailed) {
    std::fprintf(stderr, "varnel tables encrypt: cannot read %s\n", args.in.c_str());
    RemovePartial(args.out);
    return 1;
  }
  if (!writer.Finish() || !ok) {
    std::fprintf(stderr, "varnel tables encrypt: cannot write %s\n", args.out.c_str());
    RemovePartial(args.out);
    return 1;
  }
  if (writer.AddedLineFeed()) {
    std::fprintf(stderr, "varnel tables encrypt: note: %s did not end with a line feed; one was added\n",
                 args.in.c_str());
  }
  return 0;
}

int Decrypt(int argc, char** argv) {
  CipherArgs args;
  if (!ParseCipherArgs("decrypt", argc, argv, &args)) return 2;
  std::string key;
  if (!FindKey("decrypt", args, &key)) return 1;
  if (!PrepareOutput("decrypt", args)) return 1;
  std::FILE* in = vn::OpenSharedForRead(args.in);
  if (in == nullptr) {
    std::fprintf(stderr, "varnel tables decrypt: cannot open %s: %s\n", args.in.c_str(), std::strerror(errno));
    return 1;
  }
  std::FILE* out = std::fopen(args.out.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "varnel tables decrypt: cannot create %s: %s\n", args.out.c_str(), std::strerror(errno));
    std::fclose(in);
    return 1;
  }
  vn::Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());

  // Each chunk is written once the next has been read, so that the zero
  // padding at the very end can be dropped.
  constexpr std::size_t kChunk = 4096;
  uint8_t pending[kChunk];
  uint8_t next[kChunk];
  std::size_t pendingCount = 0;
  bool ok = true;
  uint64_t total = 0;
  for (;;) {
    std::size_t count = 0;
    while (count < kChunk) {
      std::size_t got = std::fread(next + count, 1, kChunk - count, in);
      if (got == 0) break;
      count += got;
    }
    if (count == 0) break;
    total += count;
    std::memset(next + count, 0, kChunk - count);
    cipher.DecipherBlocks(next, (count + 7) / 8);
    if (pendingCount > 0 && std::fwrite(pending, 1, pendingCount, out) != pendingCount) ok = false;
    std::memcpy(pending, next, count);
    pendingCount = count;
    if (count < kChunk) break;
  }
  bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  // The padding: zero bytes after the last line feed, fewer than a block.
  std::size_t keep = pendingCount;
  std::size_t dropped = 0;
  while (keep > 0 && dropped < vn::Blowfish::kBlockSize - 1 && pending[keep - 1] == 0) {
    --keep;
    ++dropped;
  }
  if (dropped > 0 && (keep == 0 ? total > pendingCount : pending[keep - 1] != '\n')) keep = pendingCount;
  if (keep > 0 && std::fwrite(pending, 1, keep, out) != keep) ok = false;
  if (std::fclose(out) != 0) ok = false;
  if (readFailed) {
    std::fprintf(stderr, "varnel tables decrypt: cannot read %s\n", args.in.c_str());
    RemovePartial(args.out);
    return 1;
  }
  if (!ok) {
    std::fprintf(stderr, "varnel tables decrypt: cannot write %s\n", args.out.c_str());
    RemovePartial(args.out);
    return 1;
  }
  if (total % vn::Blowfish::kBlockSize != 0) {
    std::fprintf(stderr,
                 "varnel tables decrypt: warning: %s is %llu bytes, not a whole number of 8-byte blocks; "
                 "its last %u bytes cannot be deciphered reliably\n",
                 args.in.c_str(), static_cast<unsigned long long>(total),
                 static_cast<unsigned>(total % vn::Blowfish::kBlockSize));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// varnel tables check DIR

// One name the grouping methods look up.
struct NameRef {
  enum Kind { kValidationList, kList, kTriggerMap, kTriggerList };
  Kind kind;
  const char* set;    // list name, or trigger set
  const char* type;   // code type (trigger kinds)
  const char* value;  // trigger value (kTriggerList)
};

constexpr NameRef VL(const char* name) { return {NameRef::kValidationList, name, nullptr, nullptr}; }
constexpr NameRef L(const char* name) { return {NameRef::kList, name, nullptr, nullptr}; }
constexpr NameRef T(const char* set, const char* type) { return {NameRef::kTriggerMap, set, type, nullptr}; }
constexpr NameRef TV(const char* set, const char* type, const char* value) {
  return {NameRef::kTriggerList, set, type, value};
}

bool Present(const vn::ReferenceData& data, const NameRef& ref) {
  switch (ref.kind) {
    case NameRef::kValidationList:
      return vn::FindIn(data.ValidationLists, ref.set) != nullptr;
    case NameRef::kList:
      return vn::FindIn(data.Lists, ref.set) != nullptr;
    case NameRef::kTriggerMap:
    case NameRef::kTriggerList: {
      const vn::TriggerCodeTypes* types = vn::FindIn(data.Triggers, ref.set);
      const vn::TriggerMap* map = types == nullptr ? nullptr : vn::FindIn(*types, ref.type);
      if (map == nullptr) return false;
      return ref.kind == NameRef::kTriggerMap || vn::FindIn(*map, ref.value) != nullptr;
    }
  }
  return false;
}

// What is missing, in words: which part of a trigger name is absent.
std::string Describe(const vn::ReferenceData& data, const NameRef& ref) {
  switch (ref.kind) {
    case NameRef::kValidationList:
      return std::string("validation list \"") + ref.set + "\" (ValidationLists.csv.enc)";
    case NameRef::kList:
      return std::string("list \"") + ref.set + "\" (Lists.csv.enc)";
    case NameRef::kTriggerMap:
    case NameRef::kTriggerList:
      break;
  }
  std::string text = std::string("trigger set \"") + ref.set + "\" / code type \"" + ref.type + "\"";
  if (ref.kind == NameRef::kTriggerList) text += std::string(" / trigger value \"") + ref.value + "\"";
  text += " (TriggerAndRulesToHrg.csv.enc";
  const vn::TriggerCodeTypes* types = vn::FindIn(data.Triggers, ref.set);
  if (types == nullptr) {
    text += ": no row has this trigger set)";
  } else if (vn::FindIn(*types, ref.type) == nullptr) {
    text += ": the trigger set has no row of this code type)";
  } else {
    text += ": no row has this trigger value)";
  }
  return text;
}

// Every name the program looks up by fixed text, as a data set must hold.
const NameRef kReliedOn[] = {
    VL("Age"), VL("SEX"), VL("ADMISORC"), VL("ADMIMETH"), VL("DISDEST"), VL("DISMETH"), VL("MAINSPEF"),
    VL("TRETSPEF"), VL("NEOCARE"), VL("CLASSPAT"), VL("ICD"), VL("OPCS"), VL("EpiDur"), VL("EPIORDER"),
    VL("FIRSTATT"), VL("Invest"), VL("Treat"), VL("AEPatGroup"), VL("CCAC"), VL("Age_days"), VL("GestLen"),
    VL("PerWtBand"), VL("NCC_CCUF"), VL("PCC_CCUF"), VL("ACC_CCUF"), VL("ACCDays"), VL("RenalMod"),
    VL("RenalSite"), VL("RenalAccess"), VL("RenalBBV"),
    L("Approach"), L("Site"), L("ProcHier"), L("DiagHier"), L("PNCO"), L("MTPH"), L("NCCHier"), L("PCCHier"),
    T("Core1", "ICD"), T("Core1", "OPCS"), T("Core3", "HRG6"), T("Core4", "ICD"), T("Core4", "OPCS"),
    TV("Core5", "Default", "0"), T("Core6", "MAINSPEF"), TV("Core7", "Default", "0"), T("ABP1", "HRG7"),
    T("PBC1", "ICD"), T("USPC1", "TRETSPEF"), T("USPC2", "TRETSPEF"), T("USPC3", "SPC"),
    T("UNPCC", "TRETSPEF"), T("Uassess", "OPCS"), T("UChem1", "OPCS"), T("UChem2", "OPCS"),
    T("UDrugs", "OPCS"), T("URad", "OPCS"), T("URadiot1", "OPCS"), T("URadiot2", "OPCS"),
    T("Urehab", "OPCS"), T("URenal", "OPCS"), T("EM", "AEPatGroup"), T("EM", "Combination"),
    T("ACC1", "ACC_CCUF"), T("PCC1", "CCAC"), T("PCC2", "HRG6"), T("NCC1", "CCAC"), T("Renal", "RenalMod"),
};

// One grouping method: the lookups its preparation makes, in the order it
// makes them (the first missing one is where preparation stops), and the
// validation lists of its field checks (a missing one only drops that check).
struct ModeNeeds {
  const char* name;
  std::vector<NameRef> binds;
  std::vector<const char*> optional;  // looked up, but preparation goes on without them
  std::vector<const char*> validation;
};

const std::vector<ModeNeeds>& ModeTable() {
  static const std::vector<ModeNeeds> table = {
      {"ACC", {L("Approach"), L("Site"), T("ACC1", "ACC_CCUF")}, {}, {"ACC_CCUF", "ACCDays"}},
      {"APC",
       {L("Approach"), L("Site"), T("Uassess", "OPCS"), T("UChem1", "OPCS"), T("UChem2", "OPCS"),
        T("UDrugs", "OPCS"), T("URad", "OPCS"), T("URadiot1", "OPCS"), T("URadiot2", "OPCS"),
        T("Urehab", "OPCS"), T("URenal", "OPCS"), T("USPC1", "TRETSPEF"), T("USPC3", "SPC"),
        TV("Core7", "Default", "0"), T("Core3", "HRG6"), T("Core4", "ICD"), T("Core4", "OPCS"), L("MTPH"),
        T("Core1", "OPCS"), L("ProcHier"), TV("Core5", "Default", "0"), T("Core1", "ICD"), T("PBC1", "ICD"),
        L("DiagHier"), L("PNCO"), T("ABP1", "HRG7")},
       {"UNPCC"},
       {"Age", "SEX", "ADMISORC", "ADMIMETH", "DISDEST", "DISMETH", "MAINSPEF", "TRETSPEF", "NEOCARE", "ICD",
        "OPCS", "EpiDur", "CLASSPAT", "EPIORDER"}},
      {"EM", {T("EM", "Combination"), L("Approach"), L("Site"), T("EM", "AEPatGroup")}, {},
       {"Invest", "Treat", "Age", "AEPatGroup"}},
      {"NAC",
       {L("Approach"), L("Site"), T("Uassess", "OPCS"), T("UChem1", "OPCS"), T("UChem2", "OPCS"),
        T("UDrugs", "OPCS"), T("URad", "OPCS"), T("URadiot1", "OPCS"), T("URadiot2", "OPCS"),
        T("Urehab", "OPCS"), T("URenal", "OPCS"), T("USPC2", "TRETSPEF"), T("Core1", "OPCS"), L("ProcHier"),
        T("Core5", "Default"), T("Core6", "MAINSPEF")},
       {},
       {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "OPCS"}},
      {"NCC", {L("Approach"), L("Site"), L("NCCHier"), T("NCC1", "CCAC")}, {},
       {"DISMETH", "Age_days", "CCAC", "NCC_CCUF", "PerWtBand", "GestLen"}},
      {"NRD", {L("Approach"), L("Site"), T("Renal", "RenalMod")}, {},
       {"Age", "RenalMod", "RenalSite", "RenalAccess", "RenalBBV"}},
      {"PCC", {L("Approach"), L("Site"), L("PCCHier"), T("PCC1", "CCAC"), T("PCC2", "HRG6")}, {},
       {"PCC_CCUF", "CCAC", "DISMETH", "ICD", "OPCS"}},
  };
  return table;
}

std::unique_ptr<vn::IModeProcessor> MakeMode(std::string_view name) {
  if (name == "ACC") return std::make_unique<vn::ACCProcessor>();
  if (name == "APC") return std::make_unique<vn::APCProcessor>();
  if (name == "EM") return std::make_unique<vn::EMProcessor>();
  if (name == "NAC") return std::make_unique<vn::NACProcessor>();
  if (name == "NCC") return std::make_unique<vn::NCCProcessor>();
  if (name == "NRD") return std::make_unique<vn::RenalProcessor>();
  if (name == "PCC") return std::make_unique<vn::PCCProcessor>();
  return nullptr;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return vn::Decimal(n) + " " + (n == 1 ? one : many);
}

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

  std::printf("\nNames the grouping methods rely on:\n");
  int missing = 0;
  for (const NameRef& ref : kReliedOn) {
    if (Present(data, ref)) continue;
    ++missing;
    std::printf("  missing: %s\n", Describe(data, ref).c_str());
  }
  if (missing == 0) std::printf("  all present\n");

  std::printf("\nGrouping methods:\n");
  if (!loaded) {
    std::printf(
        "  (the load failed, so the plug-in would prepare none of them; what follows shows what\n"
        "  the tables loaded so far provide)\n");
  }
  bool allPrepare = true;
  for (const ModeNeeds& mode : ModeTable()) {
    const NameRef* firstMissing = nullptr;
    for (const NameRef& ref : mode.binds) {
      if (!Present(data, ref)) {
        firstMissing = &ref;
        break;
      }
    }
    std::unique_ptr<vn::IModeProcessor> processor = MakeMode(mode.name);
    const bool prepared = processor != nullptr && processor->Prepare(data);
    if (!prepared || !loaded) allPrepare = false;
    std::printf("  %-4s %s\n", mode.name, prepared ? "prepares" : "DOES NOT PREPARE");
    if (firstMissing != nullptr) {
      std::printf("       first failing lookup: %s\n", Describe(data, *firstMissing).c_str());
    } else if (!prepared) {
      std::printf("       every name it binds is present; its preparation failed for another reason\n");
    }
    for (const char* set : mode.optional) {
      if (vn::FindIn(data.Triggers, set) == nullptr) {
        std::printf("       note: trigger set \"%s\" is absent; the method prepares without it\n", set);
      }
    }
    std::string dropped;
    for (const char* list : mode.validation) {
      if (vn::FindIn(data.ValidationLists, list) == nullptr) {
        dropped += dropped.empty() ? "" : ", ";
        dropped += std::string("\"") + list + "\"";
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

}  // namespace

int RunTables(int argc, char** argv) {
  if (argc < 1) {
    PrintTablesUsage(stderr);
    return 2;
  }
  std::string_view sub = argv[0];
  if (sub == "--help" || sub == "-h" || sub == "help") {
    PrintTablesUsage(stdout);
    return 0;
  }
  if (sub == "encrypt") return Encrypt(argc - 1, argv + 1);
  if (sub == "decrypt") return Decrypt(argc - 1, argv + 1);
  if (sub == "check") return RunTablesCheck(argc - 1, argv + 1);
  std::fprintf(stderr, "varnel tables: unknown subcommand '%s'\n", argv[0]);
  PrintTablesUsage(stderr);
  return 2;
}

}  // namespace varnel
