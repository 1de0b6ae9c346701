// The subcommands of the `varnel` command line. Each returns the process
// exit status; argv holds the arguments after the subcommand's own words.
#ifndef VN_TOOLS_COMMANDS_H_
#define VN_TOOLS_COMMANDS_H_

namespace varnel {

// varnel group --data DIR [options] [FILE]
int RunGroup(int argc, char** argv);
// varnel schema --data DIR
int RunSchema(int argc, char** argv);
// varnel tables encrypt|decrypt|check ...
int RunTables(int argc, char** argv);
// varnel explain --data DIR [--json] [--spell ID] [FILE]
int RunExplain(int argc, char** argv);
// varnel compare --data A --data B [--jobs N] [--out DIR] FILE
int RunCompare(int argc, char** argv);
// varnel serve --data DIR [options]
int RunServe(int argc, char** argv);

}  // namespace varnel

#endif  // VN_TOOLS_COMMANDS_H_
