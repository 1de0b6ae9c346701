// varnel tables encrypt|decrypt: enciphering and deciphering table files,
// one at a time or the six of a data folder (see tools/cmd_tables.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "model/text.h"
#include "refdata/blowfish.h"
#include "refdata/tablefilereader.h"
#include "refdata/tablefiles.h"
#include "refdata/tablefilewriter.h"
#include "tools/atomicfile.h"
#include "tools/cmd_tables.h"
#include "tools/tablekeyoption.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

class Command {
 public:
  explicit Command(bool encipher) : name_(encipher ? "varnel tables encrypt" : "varnel tables decrypt") {}

  // Prints "varnel tables encrypt: <text>" on standard error.
  void Say(const std::string& text) const { std::fprintf(stderr, "%s: %s\n", name_, text.c_str()); }

 private:
  const char* name_;
};

std::string Hex(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0x0F];
  return text;
}

std::string Rows(int64_t n) { return vn::Decimal(n) + (n == 1 ? " row" : " rows"); }

// Where the first byte that is no text stands.
std::string NotTextAt(const vn::TextScan& scan) {
  return "byte " + Hex(scan.FirstBinaryByte()) + " at offset " + vn::Decimal(scan.FirstBinaryOffset()) +
         ", row " + vn::Decimal(scan.FirstBinaryRow());
}

// The parts of a plain text that would change values, in words; empty when
// there are none.
std::string ValueChanges(const vn::TextScan& scan) {
  std::string text;
  if (scan.CarriageReturnRows() > 0) {
    text = "CR LF line ends (" + Rows(scan.CarriageReturnRows()) + ", the first at row " +
           vn::Decimal(scan.FirstCarriageReturnRow()) + ")";
  }
  if (scan.ByteOrderMark()) {
    if (!text.empty()) text += " and ";
    text += "a byte-order mark";
  }
  return text;
}

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

bool Encipher(const Command& command, const std::string& in, const std::string& out, const CommandKey& key,
              bool normalise) {
  if (SamePath(in, out)) {
    command.Say("the output file is the input file");
    return false;
  }
  std::FILE* input = vn::OpenSharedForRead(in);
  if (input == nullptr) {
    command.Say("cannot open " + in + ": " + std::strerror(errno));
    return false;
  }
  AtomicFile output;
  if (!output.Create(out)) {
    command.Say("cannot write " + out + ": " + output.Error());
    std::fclose(input);
    return false;
  }
  vn::TableFileWriter writer;
  if (!writer.Open(output.TemporaryPath(), key.Value)) {
    command.Say("cannot write " + out + ": " + std::strerror(errno));
    std::fclose(input);
    return false;
  }
  vn::TextScan scan;
  vn::TextNormaliser normaliser;
  std::string normal;
  char buffer[1 << 16];
  bool written = true;
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, input)) > 0) {
    std::string_view piece(buffer, got);
    scan.Add(piece);
    if (!scan.IsText()) break;
    if (normalise) {
      normal.clear();
      normaliser.Add(piece, normal);
      piece = normal;
    }
    written = writer.Write(piece) && written;
  }
  const bool readFailed = std::ferror(input) != 0;
  std::fclose(input);
  if (readFailed) {
    command.Say("cannot read " + in);
    return false;
  }
  if (!scan.IsText()) {
    // Enciphered already (with this key), or no table text at all.
    vn::TextScan deciphered;
    vn::DecipherOutcome outcome = vn::DecipherTableFile(in, key.Value, [&](std::string_view text) {
      deciphered.Add(text);
      return deciphered.IsText();
    });
    if (outcome.Complete() && deciphered.IsText() && outcome.TextBytes > 0) {
      command.Say(in + " is already enciphered: it deciphers to text with " + key.Origin +
                  "; nothing was written");
    } else {
      command.Say(in + " is not text (" + NotTextAt(scan) +
                  "): a table file to encipher is comma-separated text; nothing was written");
    }
    return false;
  }
  const std::string changes = ValueChanges(scan);
  if (!changes.empty() && !normalise) {
    command.Say(in + " has " + changes +
                ", which would become part of the values; save it with line-feed line ends and no "
                "byte-order mark, or pass --normalise to strip them; nothing was written");
    return false;
  }
  if (normalise) {
    normal.clear();
    normaliser.Finish(normal);
    written = writer.Write(normal) && written;
  }
  if (!writer.Finish() || !written) {
    command.Say("cannot write " + out);
    return false;
  }
  if (!output.Commit()) {
    command.Say("cannot write " + out + ": " + output.Error());
    return false;
  }
  if (normalise && !changes.empty()) {
    std::string removed;
    if (normaliser.RemovedCarriageReturns() > 0) {
      removed = vn::Decimal(normaliser.RemovedCarriageReturns()) +
                (normaliser.RemovedCarriageReturns() == 1 ? " carriage return" : " carriage returns");
    }
    if (normaliser.RemovedByteOrderMark()) removed += removed.empty() ? "the byte-order mark" : " and the byte-order mark";
    command.Say("note: normalised " + in + ": removed " + removed);
  }
  if (writer.AddedLineFeed()) command.Say("note: " + in + " did not end with a line feed; one was added");
  return true;
}

bool Decipher(const Command& command, const std::string& in, const std::string& out, const CommandKey& key) {
  if (SamePath(in, out)) {
    command.Say("the output file is the input file");
    return false;
  }
  AtomicFile output;
  if (!output.Create(out)) {
    command.Say("cannot write " + out + ": " + output.Error());
    return false;
  }
  std::FILE* file = std::fopen(output.TemporaryPath().c_str(), "wb");
  if (file == nullptr) {
    command.Say("cannot write " + out + ": " + std::strerror(errno));
    return false;
  }
  vn::TextScan scan;
  bool written = true;
  vn::DecipherOutcome outcome = vn::DecipherTableFile(in, key.Value, [&](std::string_view text) {
    scan.Add(text);
    if (!scan.IsText()) return false;
    written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && written;
    return true;
  });
  written = std::fclose(file) == 0 && written;
  if (!outcome.Opened) {
    command.Say("cannot open " + in);
    return false;
  }
  if (outcome.ReadFailed) {
    command.Say("cannot read " + in);
    return false;
  }
  if (!scan.IsText()) {
    command.Say(in + ": wrong key or not a table file: deciphered with " + key.Origin + ", it is not text (" +
                NotTextAt(scan) + "); nothing was written");
    return false;
  }
  if (!written || !output.Commit()) {
    command.Say("cannot write " + out + (output.Error().empty() ? "" : ": " + output.Error()));
    return false;
  }
  if (outcome.PartialBlock) {
    command.Say("warning: " + in + " is " + vn::Decimal(static_cast<int64_t>(outcome.FileBytes)) +
                " bytes, not a whole number of 8-byte blocks: it was cut short or damaged, and its last " +
                vn::Decimal(static_cast<int64_t>(outcome.FileBytes % vn::Blowfish::kBlockSize)) +
                " bytes, which cannot be deciphered, were left out");
  }
  return true;
}

std::string FolderPrefix(const fs::path& folder) { return folder.empty() ? std::string() : (folder / "").string(); }

}  // namespace

int RunCipher(const CipherRequest& request) {
  const Command command(request.Encipher);
  std::error_code ec;
  const bool folderForm = fs::is_directory(request.In, ec);
  const std::string keyFolder = folderForm ? FolderPrefix(request.In) : FolderPrefix(fs::path(request.In).parent_path());
  const CommandKey key = FindCommandKey(request.KeyFile, keyFolder);
  if (!key.Problem.empty()) {
    command.Say(key.Problem);
    return 1;
  }
  if (!key.Note.empty()) command.Say("note: " + key.Note);

  if (!folderForm) {
    if (fs::is_directory(request.Out, ec)) {
      command.Say(request.Out + " is a folder; the output of one file is a file (give a folder as the input for "
                                "the six tables)");
      return 1;
    }
    const bool ok = request.Encipher ? Encipher(command, request.In, request.Out, key, request.Normalise)
                                     : Decipher(command, request.In, request.Out, key);
    return ok ? 0 : 1;
  }

  if (!fs::is_directory(request.Out, ec)) {
    command.Say(request.Out + " is not a folder (the output folder must exist; it is not created)");
    return 1;
  }
  int failed = 0;
  for (const char* name : vn::kTableFileNames) {
    const std::string enciphered = name;
    const std::string plain = enciphered.substr(0, enciphered.size() - std::strlen(".enc"));
    const fs::path in = fs::path(request.In) / (request.Encipher ? plain : enciphered);
    const fs::path out = fs::path(request.Out) / (request.Encipher ? enciphered : plain);
    const bool ok = request.Encipher ? Encipher(command, in.string(), out.string(), key, request.Normalise)
                                     : Decipher(command, in.string(), out.string(), key);
    if (!ok) ++failed;
  }
  if (failed > 0) {
    command.Say(vn::Decimal(failed) + " of the 6 table files failed (see above); the others were written");
    return 1;
  }
  return 0;
}

}  // namespace varnel
