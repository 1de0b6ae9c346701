#include <cstdio>

#include "tools/commands.h"

namespace varnel {

int RunGroup(int, char**) {
  std::fputs("varnel group: not built yet\n", stderr);
  return 1;
}

int RunSchema(int, char**) {
  std::fputs("varnel schema: not built yet\n", stderr);
  return 1;
}

}  // namespace varnel
