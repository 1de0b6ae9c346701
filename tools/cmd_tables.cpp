// varnel tables encrypt|decrypt|check: the data tools for table files. The
// options of the three subcommands are parsed here; the work is done in
// tools/cmd_tables_cipher.cpp and tools/cmd_tables_check.cpp.
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/cmd_tables.h"
#include "tools/commandline.h"
#include "tools/commands.h"

namespace varnel {
namespace {

constexpr const char* kKeyText =
    "The key is taken from --key-file FILE (its first line), else from the environment variable\n"
    "VN_TABLE_FILE_KEY when it is set and not empty, else from the first line of TableFileKey.txt\n"
    "beside IN (for check: in DIR). It must be exactly 15 printable ASCII characters. Messages say\n"
    "where the key came from; the key itself is never printed.";

constexpr const char* kEncryptText =
    "Enciphers the plain table file IN into OUT, or the six plain tables of the folder IN\n"
    "(ValidationLists.csv, Lists.csv, RuleDefs.csv, TriggerAndRulesToHrg.csv, Combination.csv,\n"
    "Code.csv) into the existing folder OUT as <Table>.csv.enc. Input that is not text, or is\n"
    "already enciphered, is refused; so is text with CR LF line ends or a byte-order mark, unless\n"
    "--normalise. A final line feed is added when IN lacks one. OUT appears only once complete;\n"
    "no folder is created.";

constexpr const char* kDecryptText =
    "Deciphers the table file IN into OUT (the closing padding is dropped), or the six tables of\n"
    "the data folder IN into the existing folder OUT as <Table>.csv. Fails with \"wrong key or not\n"
    "a table file\" when what it deciphered is not text. OUT appears only once complete; no folder\n"
    "is created.";

constexpr const char* kCheckText =
    "Loads the data folder DIR, lints its tables (each finding with its file and row) and prepares\n"
    "every grouping method on them: whether CS_Prepare would succeed with this folder, and if not,\n"
    "why. Prints the data set's fingerprint, a digest of the six deciphered tables that tells two\n"
    "folders apart whatever key enciphered them.\n"
    "\n"
    "Exit status: 0 the folder loads, every method prepares and no finding is an error; 1 otherwise\n"
    "(or the report could not be written); 2 usage error.";

std::string Footer(const char* text) { return std::string(text) + "\n\n" + kKeyText + "\n"; }

void AddCipherOptions(CLI::App* sub, CipherRequest& request, const char* in, const char* out) {
  sub->add_option("IN", request.In, in);
  sub->add_option("OUT", request.Out, out);
  sub->add_option("-o,--out", request.Out, "the same as OUT")->type_name("OUT");
  sub->add_option("--key-file", request.KeyFile, "read the key from the first line of FILE")->type_name("FILE");
}

}  // namespace

int RunTables(int argc, char** argv) {
  CLI::App app{"Enciphers, deciphers and checks the reference-data table files.", "varnel tables"};
  app.footer("Exit status: 0 done, 1 failed, 2 usage error. Run 'varnel tables <command> --help' for more.");
  app.require_subcommand(1);

  CipherRequest encrypt;
  encrypt.Encipher = true;
  CLI::App* enc = app.add_subcommand("encrypt", "encipher a table file, or the six of a folder");
  enc->footer(Footer(kEncryptText));
  AddCipherOptions(enc, encrypt, "the plain table file, or a folder of the six", "the enciphered file, or a folder");
  enc->add_flag("--normalise", encrypt.Normalise,
                "strip a byte-order mark and the carriage returns of CR LF line ends, saying how many");

  CipherRequest decrypt;
  decrypt.Encipher = false;
  CLI::App* dec = app.add_subcommand("decrypt", "decipher a table file, or the six of a data folder");
  dec->footer(Footer(kDecryptText));
  AddCipherOptions(dec, decrypt, "the enciphered table file, or a data folder", "the plain file, or a folder");

  CheckRequest check;
  CLI::App* chk = app.add_subcommand("check", "lint a data folder and explain whether it loads and prepares");
  chk->footer(Footer(kCheckText));
  chk->add_option("DIR", check.Folder, "the data folder");
  chk->add_option("-d,--data", check.Folder, "the same as DIR")->type_name("DIR");
  chk->add_option("--key-file", check.KeyFile, "read the key from the first line of FILE")->type_name("FILE");
  chk->add_flag("--json", check.Json, "print the report as one JSON document");

  if (int status = ParseCommand(app, "tables", argc, argv); status >= 0) return status;

  if (enc->parsed() || dec->parsed()) {
    const CipherRequest& request = enc->parsed() ? encrypt : decrypt;
    const std::string command = enc->parsed() ? "tables encrypt" : "tables decrypt";
    if (request.In.empty() || request.Out.empty()) return UsageError(command, "expected an input and an output");
    return RunCipher(request);
  }
  if (check.Folder.empty()) return UsageError("tables check", "expected a data folder");
  return RunCheck(check);
}

}  // namespace varnel
