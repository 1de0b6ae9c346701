// What `varnel explain` and `varnel compare` share: preparing a data set
// of their own for a data folder, and reading the requests to group.
#ifndef VN_TOOLS_TRACETOOLS_H_
#define VN_TOOLS_TRACETOOLS_H_

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "plugin/dataset.h"

namespace varnel {

// Parses the words after the command's name with CLI11: -1 when the
// command goes on, else its exit status (0 after --help or --version, 2
// after a usage error, with a hint on standard error).
int ParseCommand(CLI::App& app, const char* command, int argc, char** argv);

// Prepares `folder` for `command`. Null (after a message on standard error)
// when the tables do not load, or when a mode does not prepare and
// `force` is not set (then only a warning).
std::shared_ptr<const vn::DataSet> PrepareDataSet(const char* command, const std::string& folder, bool force);

// The request lines of `file` ("" or "-": standard input), blank lines
// left out. False (after a message) when it cannot be read.
bool ReadRequestLines(const char* command, const std::string& file, std::vector<std::string>* requests);

// The "Id" of a request's "Spell", or "" when it has none.
std::string SpellIdOf(const std::string& request);

}  // namespace varnel

#endif  // VN_TOOLS_TRACETOOLS_H_
