#include <cstdio>

#include "tools/commands.h"

namespace varnel {

int RunTables(int, char**) {
  std::fputs("varnel tables: not built yet\n", stderr);
  return 1;
}

}  // namespace varnel
