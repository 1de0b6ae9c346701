// The three `varnel tables` subcommands, dispatched by RunTables
// (tools/cmd_tables.cpp). Each returns the exit status; argv holds the
// arguments after the subcommand's name.
#ifndef VN_TOOLS_CMD_TABLES_H_
#define VN_TOOLS_CMD_TABLES_H_

#include <cstdio>

namespace varnel {

void PrintTablesUsage(std::FILE* out);

// varnel tables encrypt|decrypt [--key-file FILE] IN OUT (tools/cmd_tables_cipher.cpp)
int RunTablesEncrypt(int argc, char** argv);
int RunTablesDecrypt(int argc, char** argv);

// varnel tables check DIR (tools/cmd_tables_check.cpp)
int RunTablesCheck(int argc, char** argv);

}  // namespace varnel

#endif  // VN_TOOLS_CMD_TABLES_H_
