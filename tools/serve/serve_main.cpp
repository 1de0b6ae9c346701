// varnel-serve: `varnel serve` as a program of its own. The HTTP library
// brings in TLS and compression libraries; kept out of `varnel`, they are
// loaded only when the service runs, not at every start of the other
// commands. `varnel serve ARGS` runs this program with ARGS.
#include "tools/commands.h"
#include "tools/program.h"

int main(int argc, char** argv) {
  varnel::StartProgram();
  return varnel::EndProgram(varnel::RunServe(argc - 1, argv + 1));
}
