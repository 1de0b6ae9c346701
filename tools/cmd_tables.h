// The `varnel tables` subcommands behind RunTables (tools/cmd_tables.cpp),
// which parses their options.
#ifndef VN_TOOLS_CMD_TABLES_H_
#define VN_TOOLS_CMD_TABLES_H_

#include <string>

namespace varnel {

// varnel tables encrypt|decrypt [--key-file FILE] [--normalise] IN OUT
// (tools/cmd_tables_cipher.cpp)
struct CipherRequest {
  bool Encipher = true;   // encrypt; false: decrypt
  std::string In;         // a file, or a folder for the six tables
  std::string Out;        // a file, or an existing folder when In is one
  std::string KeyFile;    // --key-file, empty when not given
  bool Normalise = false; // encrypt: strip a byte-order mark and CR LF line ends
};

// Contract:
//  - The key: --key-file, else VN_TABLE_FILE_KEY, else TableFileKey.txt
//    beside the input (in the input folder for the folder form).
//  - encrypt refuses input that is not text, saying so when it is already
//    enciphered with the key, and text with CR LF line ends or a byte-order
//    mark unless Normalise (which strips them and says how many).
//  - decrypt fails with "wrong key or not a table file" when what it
//    deciphered is not text.
//  - No folder is created. Each output is written under a temporary name
//    beside it and renamed into place once complete: a refused, failed or
//    interrupted run leaves the output as it was.
//  - Folder form: In/<Table>.csv to Out/<Table>.csv.enc (decrypt: the
//    reverse) for the six tables; every table is tried, and any failure
//    makes the status 1.
// Messages go to standard error. Returns the exit status: 0 done, 1 failed.
int RunCipher(const CipherRequest& request);

// varnel tables check [--key-file FILE] [--json] DIR (tools/cmd_tables_check.cpp)
struct CheckRequest {
  std::string Folder;
  std::string KeyFile;  // --key-file, empty when not given
  bool Json = false;    // the report as one JSON document
};

// Loads the folder, lints its tables and prepares every grouping method on
// them; prints the report on standard output. Returns 0 when the folder
// loads, every method prepares and the lint found no error; 1 otherwise,
// also when the report could not be written.
int RunCheck(const CheckRequest& request);

}  // namespace varnel

#endif  // VN_TOOLS_CMD_TABLES_H_
