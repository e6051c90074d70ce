// ovix-tool: codec utilities over the control's own codecs.
#include <cstdio>
#include <cstring>

#include "apps/tool/commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // argv[0] is the command name
  const char* usage;                  // the arguments after the name
  const char* summary;
};

// One line per command.
const Command kCommands[] = {
    {"decode", ovix::tool::RunDecode,
     "IN.jpg OUT.bmp [--unchecked] [--scalar] [--repeat N] [--simd portable|sse2|avx2]",
     "the control's JPEG decoder, 24-bit BMP out; a picture outside the camera profile is "
     "refused with what differs (--unchecked decodes it as the control would)"},
    {"adpcm-decode", ovix::tool::RunAdpcmDecode, "IN OUT.wav",
     "camera sound blocks or a mono IMA ADPCM WAV to 16-bit PCM WAV"},
    {"filter", ovix::tool::RunFilter,
     "IN.bmp OUT.bmp [--brightness N] [--contrast N] [--saturation N] [--sharpness N] "
     "[--smooth N] [--awb N] [--format N]",
     "the viewer's picture filters over a 24-bit BMP of up to 720x576 (values 0..100; left-out "
     "ones take the settings file's defaults)"},
    {"encode", ovix::tool::RunEncode, "IN.bmp OUT.jpg",
     "the control's JPEG encoder: a 24-bit bottom-up BMP (width a multiple of 16, height of 8, at "
     "most 1200 rows) to a baseline 4:2:2 JPEG"},
};

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
         std::strcmp(arg, "help") == 0;
}

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: ovix-tool COMMAND ARGS...   (ovix-tool COMMAND --help for one)\n");
  for (const Command& c : kCommands) {
    std::fprintf(to, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (IsHelp(argv[1])) {
    PrintUsage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    if (argc == 3 && IsHelp(argv[2])) {
      std::printf("usage: ovix-tool %s %s\n  %s\n", c.name, c.usage, c.summary);
      return 0;
    }
    return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "ovix-tool: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
