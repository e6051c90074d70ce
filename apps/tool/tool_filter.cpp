// ovix-tool filter IN.bmp OUT.bmp [--brightness N] [--contrast N] [--saturation N]
//   [--sharpness N] [--smooth N] [--awb N] [--format N]
// Runs the decode thread's filter chain once over a 24-bit BMP: one picture, so white balance
// acts as on the first frame after a start. Left-out values are the settings file's defaults.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/command_line/command_line.h"
#include "apps/tool/commands.h"
#include "apps/tool/input_file.h"
#include "media/image_file.h"
#include "video/picture_filters.h"

namespace ovix::tool {
namespace {

constexpr size_t kMaxInputBytes = size_t{16} << 20;

int Fail(const std::string& why) {
  std::fprintf(stderr, "ovix-tool filter: %s\n", why.c_str());
  return 1;
}

struct FilterArgs {
  std::string in, out;
  FilterSettings settings;  // left-out values keep the settings file's defaults
  int32_t format = 0;
};

int RunFilter(const FilterArgs& args) {
  const char* in = args.in.c_str();
  const char* out = args.out.c_str();
  std::vector<uint8_t> file;
  std::string why;
  // Far above a BMP of the largest picture (about 1.2 MB), far below memory trouble.
  if (!ReadInputFile(in, kMaxInputBytes, &file, &why)) return Fail(std::string(in) + ": " + why);
  Bmp24Layout bmp;
  if (!ParseBmp24Header(file.data(), file.size(), &bmp, &why)) {
    return Fail(std::string(in) + ": " + why);
  }
  if (bmp.width > kFilterMaxWidth || bmp.height > kFilterMaxHeight) {
    return Fail(std::string(in) + ": picture of " + std::to_string(bmp.width) + "x" +
                std::to_string(bmp.height) + " pixels: 1x1 to " + std::to_string(kFilterMaxWidth) +
                "x" + std::to_string(kFilterMaxHeight) + " supported");
  }
  std::vector<uint8_t> pixels;
  if (!CopyBmp24Rows(file.data(), file.size(), bmp, &pixels, &why)) {
    return Fail(std::string(in) + ": " + why);
  }
  const auto state = std::make_unique<FilterState>();
  ApplyPictureFilters(*state, args.settings, args.format, pixels.data(), bmp.width, bmp.height);
  if (!WriteBmp24(out, pixels.data(), bmp.width, bmp.height, &why)) {
    return Fail(std::string(out) + ": " + why);
  }
  return 0;
}

}  // namespace

Command AddFilterCommand(CLI::App* tool) {
  auto args = std::make_shared<FilterArgs>();
  CLI::App* cmd = tool->add_subcommand(
      "filter",
      "the viewer's picture filters over a 24-bit BMP of up to 720x576 (values 0..100; left-out "
      "ones take the settings file's defaults)");
  PrepareCommandLine(cmd,
                     "IN.bmp OUT.bmp [--brightness N] [--contrast N] [--saturation N] "
                     "[--sharpness N] [--smooth N] [--awb N] [--format N]");
  cmd->add_option("IN.bmp", args->in, "the BMP file")->required();
  cmd->add_option("OUT.bmp", args->out, "the BMP file written")->required();
  // Settings run 0..100 as in the picture-settings dialog; the format is the frame's byte.
  FilterSettings& f = args->settings;
  const struct {
    const char* name;
    int32_t* field;
  } settings[] = {
      {"--brightness", &f.brightness}, {"--contrast", &f.contrast}, {"--saturation", &f.saturation},
      {"--sharpness", &f.sharpness},   {"--smooth", &f.smooth},     {"--awb", &f.awb},
  };
  for (const auto& s : settings) {
    AddNumberOption(cmd, s.name, "N", s.field, 0, 100,
                    std::string("the picture setting ") + (s.name + 2) + ", 0..100");
  }
  AddNumberOption(cmd, "--format", "N", &args->format, 0, 255,
                  "the frame's picture format byte, 0..255");
  return {cmd, [args] { return RunFilter(*args); }};
}

}  // namespace ovix::tool
