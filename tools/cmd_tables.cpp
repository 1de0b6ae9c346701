// varnel tables encrypt|decrypt|check: the data tools for table files.
#include <cstdio>
#include <string_view>

#include "tools/cmd_tables.h"
#include "tools/commands.h"

namespace varnel {

void PrintTablesUsage(std::FILE* out) {
  std::fputs(
      "usage: varnel tables encrypt [--key-file FILE] IN OUT\n"
      "       varnel tables decrypt [--key-file FILE] IN OUT\n"
      "       varnel tables check DIR\n"
      "\n"
      "encrypt  enciphers the plain table file IN into OUT (a final line feed is\n"
      "         added when IN lacks one; the file is padded to whole blocks)\n"
      "decrypt  deciphers the table file IN into OUT (the padding is dropped)\n"
      "check    loads the data folder DIR and explains whether each table file\n"
      "         loads and whether each grouping method would prepare\n"
      "\n"
      "The key is read from --key-file (its first line), else from the\n"
      "environment variable VN_TABLE_FILE_KEY, else from the first line of\n"
      "TableFileKey.txt beside IN (for check: in DIR). It must be exactly 15\n"
      "printable ASCII characters. The key is never printed.\n",
      out);
}

int RunTables(int argc, char** argv) {
  if (argc < 1) {
    PrintTablesUsage(stderr);
    return 2;
  }
  std::string_view sub = argv[0];
  if (sub == "--help" || sub == "-h" || sub == "help") {
    PrintTablesUsage(stdout);
    return 0;
  }
  if (sub == "encrypt") return RunTablesEncrypt(argc - 1, argv + 1);
  if (sub == "decrypt") return RunTablesDecrypt(argc - 1, argv + 1);
  if (sub == "check") return RunTablesCheck(argc - 1, argv + 1);
  std::fprintf(stderr, "varnel tables: unknown subcommand '%s'\n", argv[0]);
  PrintTablesUsage(stderr);
  return 2;
}

}  // namespace varnel
