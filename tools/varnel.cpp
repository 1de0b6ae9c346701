// varnel: the project's own host program for the grouping plug-in.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: varnel <command> [arguments]\n"
      "\n"
      "commands:\n"
      "  group --data DIR [FILE]     group JSON-lines requests (standard input without FILE)\n"
      "  schema --data DIR           print the schema document\n"
      "  tables encrypt [--key-file FILE] IN OUT\n"
      "                              encipher one table file\n"
      "  tables decrypt [--key-file FILE] IN OUT\n"
      "                              decipher one table file\n"
      "  tables check DIR            explain whether a data folder loads and prepares\n"
      "  serve --data DIR            serve grouping over HTTP, with a page, on 127.0.0.1:8122\n"
      "\n"
      "Run 'varnel <command> --help' for the options of a command.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(command, "group") == 0) return varnel::RunGroup(argc - 2, argv + 2);
  if (std::strcmp(command, "schema") == 0) return varnel::RunSchema(argc - 2, argv + 2);
  if (std::strcmp(command, "tables") == 0) return varnel::RunTables(argc - 2, argv + 2);
  if (std::strcmp(command, "serve") == 0) return varnel::RunServe(argc - 1, argv + 1);
  std::fprintf(stderr, "varnel: unknown command '%s'\n", command);
  PrintUsage(stderr);
  return 2;
}
