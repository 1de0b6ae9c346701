// What every `varnel` command does with its command line: parsing the words
// after the command's name with CLI11, and reporting a usage error with the
// hint that names the command's --help.
#ifndef VN_TOOLS_COMMANDLINE_H_
#define VN_TOOLS_COMMANDLINE_H_

#include <string>

#include <CLI/CLI.hpp>

namespace varnel {

// Parses the words after the command's name: -1 when the command goes on,
// else its exit status (0 after --help or --version, 1 when that text could
// not be written, 2 after a usage error, with a hint on standard error).
// A usage error names the subcommands parsed so far after `command`.
int ParseCommand(CLI::App& app, const char* command, int argc, char** argv);

// Reports `message` as a usage error of `command` with the hint; 2, the
// status for it.
int UsageError(const std::string& command, const std::string& message);

}  // namespace varnel

#endif  // VN_TOOLS_COMMANDLINE_H_
