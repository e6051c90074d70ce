// ovix-tool: codec utilities over the control's own codecs.
#include <cstdio>
#include <cstring>

#include "apps/tool/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the command name
  const char* usage;
};

const Command kCommands[] = {
    {"decode", ovix::tool::RunDecode,
     "decode IN.jpg OUT.bmp [--scalar] [--repeat N] [--simd portable|sse2|avx2]"},
    {"adpcm-decode", ovix::tool::RunAdpcmDecode, "adpcm-decode IN OUT.wav"},
    {"filter", ovix::tool::RunFilter,
     "filter IN.bmp OUT.bmp [--brightness N] [--contrast N] [--saturation N] [--sharpness N] "
     "[--smooth N] [--awb N] [--format N]"},
};

int Usage() {
  std::fprintf(stderr, "usage: ovix-tool COMMAND ARGS\n");
  for (const Command& c : kCommands) std::fprintf(stderr, "  ovix-tool %s\n", c.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "ovix-tool: unknown command '%s'\n", argv[1]);
  return Usage();
}
