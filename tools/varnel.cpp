// varnel: the project's own host program for the grouping plug-in. The
// first word names the command; each command parses its own options.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "plugin/iprocessor.h"
#include "plugin/version.h"
#include "tools/commands.h"
#include "tools/program.h"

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

// `varnel serve` with the words after it (`self` is how this program was
// called): runs the service's own program
// (tools/serve/serve_main.cpp) in place of this one, from this program's
// folder (the build tree) or the folder it is installed in
// (VN_SERVE_PROGRAM_DIR, relative to this program's). 1 when it cannot.
int RunServeProgram(const char* self, int argc, char** argv) {
  std::string folder;
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    folder.assign(path, static_cast<std::size_t>(length));
  } else {
    folder = self;
  }
  folder.erase(folder.find_last_of('/') + 1);  // empty when there is no slash
  if (folder.empty()) folder = "./";
  const std::string candidates[] = {folder + "varnel-serve", folder + VN_SERVE_PROGRAM_DIR "/varnel-serve"};
  int reason = ENOENT;
  for (const std::string& program : candidates) {
    if (::access(program.c_str(), X_OK) != 0) continue;
    std::vector<char*> words{const_cast<char*>(program.c_str())};
    words.insert(words.end(), argv, argv + argc);
    words.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), words.data());
    reason = errno;
  }
  std::fprintf(stderr, "varnel serve: cannot run %s: %s\n", candidates[0].c_str(), std::strerror(reason));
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
    if (command == "serve") return RunServeProgram(argv[0], argc - 2, argv + 2);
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

}  // namespace

int main(int argc, char** argv) {
  varnel::StartProgram();
  return varnel::EndProgram(Run(argc, argv));
}
