// varnel: the project's own host program for the grouping plug-in. The
// first word names the command; each command parses its own options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <CLI/CLI.hpp>

#include "plugin/iprocessor.h"
#include "plugin/version.h"
#include "tools/commands.h"

namespace {

constexpr const char* kCommands =
    "Commands:\n"
    "  group --data DIR [FILE]     group JSON-lines requests or a CSV extract (standard input without FILE)\n"
    "  schema --data DIR           print the schema document\n"
    "  tables encrypt [--key-file FILE] IN OUT\n"
    "                              encipher one table file, or the six of a folder\n"
    "  tables decrypt [--key-file FILE] IN OUT\n"
    "                              decipher one table file, or the six of a folder\n"
    "  tables check DIR            lint a data folder and explain whether it loads and prepares\n"
    "  explain --data DIR [FILE]   group requests and show why each got its HRG\n"
    "  compare --data A --data B FILE\n"
    "                              group requests against two data folders and report what changed\n"
    "  serve --data DIR            serve grouping over HTTP, with a page, on 127.0.0.1:8122\n"
    "\n"
    "Run 'varnel <command> --help' for the options of a command.";

// The plug-in's version and how this program was built: the revision, the
// build type and the compiler (plugin/version.h).
std::string VersionText() {
  std::string text = "varnel ";
  text += CS_PluginName();
  text += ' ';
  text += vn::kPluginVersion;
  text += " (";
  text += vn::BuildDescription();
  text += ')';
  return text;
}

// The exit status after writing to standard output: 1 when the text could
// not be written (a full disk, a closed pipe).
int Flushed() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "varnel: error writing to standard output\n");
  return 1;
}

// Runs the command the arguments name and returns the exit status.
int Run(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-') {
    std::string command = argv[1];
    if (command == "group") return varnel::RunGroup(argc - 2, argv + 2);
    if (command == "schema") return varnel::RunSchema(argc - 2, argv + 2);
    if (command == "tables") return varnel::RunTables(argc - 2, argv + 2);
    if (command == "explain") return varnel::RunExplain(argc - 2, argv + 2);
    if (command == "compare") return varnel::RunCompare(argc - 2, argv + 2);
    if (command == "serve") return varnel::RunServe(argc - 2, argv + 2);
    if (command == "help") {
      std::printf("usage: varnel <command> [options]\n\n%s\n", kCommands);
      return Flushed();
    }
    std::fprintf(stderr, "varnel: unknown command '%s'\nRun 'varnel --help' for the commands.\n", argv[1]);
    return 2;
  }
  CLI::App app{"varnel: groups activity with the VN_2122 plug-in, prints its schema, manages its table files.",
               "varnel"};
  app.footer(kCommands);
  app.set_version_flag("--version", VersionText(), "print the plug-in's version and the build");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return Flushed();
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", VersionText().c_str());
    return Flushed();
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "varnel: %s\nRun 'varnel --help' for the commands.\n", error.what());
    return 2;
  }
  std::fprintf(stderr, "varnel: a command is needed\nRun 'varnel --help' for the commands.\n");
  return 2;
}

// Whether this build checks for leaks when the process ends.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChecksLeaks = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kChecksLeaks = true;
#else
constexpr bool kChecksLeaks = false;
#endif
#else
constexpr bool kChecksLeaks = false;
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Preparation fills the tables from many threads at once, each allocating
  // from an arena of its own; an arena that grows a little at a time changes
  // the process's mappings at every step, and each change holds up every
  // other thread's first touch of a new page. Growing by 16 MB at a time
  // makes those changes rare: an empty run prepares in about two thirds of
  // the time. (The pages are still only taken when used.)
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  const int status = Run(argc, argv);
  if (kChecksLeaks) return status;
  // The command has closed its files and written its output. The prepared
  // tables go with the process: ending here without the static destructors
  // saves walking every table only to free it.
  std::fflush(nullptr);
  std::_Exit(status);
}
