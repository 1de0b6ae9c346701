// How a `varnel` program starts and ends: the allocator set up for
// preparation, and an exit that leaves the prepared tables to the process.
// Shared by `varnel` and `varnel-serve`, the program that `varnel serve`
// runs (tools/serve/serve_main.cpp).
#ifndef VN_TOOLS_PROGRAM_H_
#define VN_TOOLS_PROGRAM_H_

namespace varnel {

// Called first thing in main.
void StartProgram();

// Flushes every stream and ends the process with `status`, without the
// static destructors (except in a build that checks for leaks, which
// returns `status` for main to return).
int EndProgram(int status);

}  // namespace varnel

#endif  // VN_TOOLS_PROGRAM_H_
