#include "tools/commandline.h"

#include <cstdio>
#include <vector>

namespace varnel {

int ParseCommand(CLI::App& app, const char* command, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = argc - 1; i >= 0; --i) args.emplace_back(argv[i]);
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    // The help of the subcommand named, if any.
    std::fputs(app.help().c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  } catch (const CLI::CallForVersion& version) {
    std::printf("%s\n", version.what());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  } catch (const CLI::ParseError& error) {
    std::string name = command;
    for (const CLI::App* sub : app.get_subcommands()) name += " " + sub->get_name();
    return UsageError(name, error.what());
  }
  return -1;
}

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "varnel %s: %s\nRun 'varnel %s --help' for the options.\n", command.c_str(), message.c_str(),
               command.c_str());
  return 2;
}

}  // namespace varnel
