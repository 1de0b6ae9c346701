// varnel tables encrypt|decrypt: enciphering and deciphering one table file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "refdata/blowfish.h"
#include "refdata/tablefilereader.h"
#include "refdata/tablefilewriter.h"
#include "refdata/tablekey.h"
#include "tools/cmd_tables.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

int RunTablesEncrypt(int argc, char** argv) {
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

int RunTablesDecrypt(int argc, char** argv) {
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

}  // namespace varnel
