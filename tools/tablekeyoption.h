// The table-file key of a command, and words for where it came from.
//
// Precedence, the same for every command: the file named by --key-file
// (its first line), else the environment variable VN_TABLE_FILE_KEY when it
// is set and not empty, else the first line of TableFileKey.txt in the data
// folder (for the cipher commands: beside the input). The key itself is
// never printed; messages name only where it came from.
#ifndef VN_TOOLS_TABLEKEYOPTION_H_
#define VN_TOOLS_TABLEKEYOPTION_H_

#include <string>

#include "refdata/tablekey.h"

namespace varnel {

struct CommandKey {
  std::string Value;    // the key; empty unless usable
  std::string Origin;   // e.g. "the key file keys/2122.txt given with --key-file"
  std::string Problem;  // empty when usable; names the origin, never the key
  // Set when the environment variable won over a TableFileKey.txt that the
  // folder also holds, e.g. "VN_TABLE_FILE_KEY is set, so data/TableFileKey.txt is not used".
  std::string Note;

  ~CommandKey() { vn::WipeText(Value); }
};

// `keyFile` is the value of --key-file (empty when not given); `folder` is
// a path prefix ending with its separator, or empty for the current folder.
CommandKey FindCommandKey(const std::string& keyFile, const std::string& folder);

// The key for a command that prepares the data folder `folder` (a path
// prefix ending with its separator), chosen as FindCommandKey finds it and
// named by its origin for the preparation's messages. False, after a
// message on standard error naming where the key came from, when there is
// no usable key.
bool ChooseCommandKey(const char* command, const std::string& keyFile, const std::string& folder,
                      vn::KeyChoice* key);

// The hint after a failed preparation: "run 'varnel tables check
// [--key-file FILE ]DIR' for the whole report", with the same key file.
std::string CheckHint(const std::string& folder, const std::string& keyFile);

// The words of --key-file's help, the same on every command.
inline constexpr const char* kKeyFileHelp =
    "read the table-file key from the first line of FILE (default: VN_TABLE_FILE_KEY, else the data "
    "folder's TableFileKey.txt)";

}  // namespace varnel

#endif  // VN_TOOLS_TABLEKEYOPTION_H_
