#include <cstdio>

#include "apps/tool/commands.h"

namespace ovix::tool {

int RunAdpcmDecode(int, char** argv) {
  std::fprintf(stderr, "ovix-tool: %s is not available yet\n", argv[0]);
  return 2;
}

}  // namespace ovix::tool
