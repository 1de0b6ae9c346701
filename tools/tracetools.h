// What `varnel explain` and `varnel compare` share: preparing a data set
// of their own for a data folder, and reading the requests to group.
#ifndef VN_TOOLS_TRACETOOLS_H_
#define VN_TOOLS_TRACETOOLS_H_

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "plugin/dataset.h"
#include "tools/commandline.h"

namespace varnel {

// Prepares `folder` for `command` with the key of `keyFile` (the value of
// --key-file; empty: VN_TABLE_FILE_KEY, else the folder's TableFileKey.txt).
// Null (after a message on standard error that names where the key came
// from, never the key) when there is no usable key or the tables do not
// load, or when a mode does not prepare and `force` is not set (then only
// a warning).
std::shared_ptr<const vn::DataSet> PrepareDataSet(const char* command, const std::string& folder,
                                                  const std::string& keyFile, bool force);

// Where the requests come from, as `varnel group` reads them: JSON lines,
// or a CSV extract of one grouping method (one row per episode or record,
// a header row naming the columns).
struct RequestInput {
  std::string File;       // "" or "-": standard input
  std::string Format;     // "csv" or "jsonl"; "": from the extension
  std::string Mode;       // an extract's grouping method
  std::string Delimiter;  // an extract's separator; "": from the header
  std::string Columns;    // a column map: the extract's header, the field name
};

// Adds FILE, --input, --mode, --delimiter and --columns.
void AddInputOptions(CLI::App& app, RequestInput* input);

// The requests of `input`, one per JSON line (blank lines left out) or per
// spell of the extract, built by the batch library with the fields `set`'s
// schema names. False (after a message) when they cannot be read.
bool ReadRequests(const char* command, const RequestInput& input, const vn::DataSet& set,
                  std::vector<std::string>* requests);

// The "Id" of a request's "Spell", or "" when it has none.
std::string SpellIdOf(const std::string& request);

}  // namespace varnel

#endif  // VN_TOOLS_TRACETOOLS_H_
