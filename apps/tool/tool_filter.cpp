// ovix-tool filter IN.bmp OUT.bmp [--brightness N] [--contrast N] [--saturation N]
//   [--sharpness N] [--smooth N] [--awb N] [--format N]
// Runs the decode thread's filter chain once over a 24-bit BMP: one picture, so white balance
// acts as on the first frame after a start. Left-out values are the settings file's defaults.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

struct Option {
  const char* name;
  int32_t FilterSettings::*field;  // null for --format
};
constexpr Option kOptions[] = {
    {"--brightness", &FilterSettings::brightness},
    {"--contrast", &FilterSettings::contrast},
    {"--saturation", &FilterSettings::saturation},
    {"--sharpness", &FilterSettings::sharpness},
    {"--smooth", &FilterSettings::smooth},
    {"--awb", &FilterSettings::awb},
    {"--format", nullptr},
};

// A whole decimal number in lo..hi.
bool ParseValue(const char* text, long lo, long hi, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int RunFilter(int argc, char** argv) {
  const char* in = nullptr;
  const char* out = nullptr;
  FilterSettings settings;
  int32_t format = 0;
  for (int i = 1; i < argc; ++i) {
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (std::strcmp(argv[i], o.name) == 0) option = &o;
    }
    if (option != nullptr) {
      if (i + 1 >= argc) return Fail(std::string(option->name) + " needs a value");
      const char* text = argv[++i];
      // Settings run 0..100 as in the picture-settings dialog; the format is the frame's byte.
      const bool ok = option->field != nullptr
                          ? ParseValue(text, 0, 100, &(settings.*option->field))
                          : ParseValue(text, 0, 255, &format);
      if (!ok) {
        return Fail(std::string(option->name) + " takes a whole number from 0 to " +
                    (option->field != nullptr ? "100" : "255") + ", not '" + text + "'");
      }
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Fail(std::string("unknown option ") + argv[i]);
    } else if (in == nullptr) {
      in = argv[i];
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      return Fail(std::string("unexpected argument ") + argv[i]);
    }
  }
  if (in == nullptr || out == nullptr) {
    return Fail(
        "usage: ovix-tool filter IN.bmp OUT.bmp [--brightness N] [--contrast N] "
        "[--saturation N] [--sharpness N] [--smooth N] [--awb N] [--format N]");
  }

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
  ApplyPictureFilters(*state, settings, format, pixels.data(), bmp.width, bmp.height);
  if (!WriteBmp24(out, pixels.data(), bmp.width, bmp.height, &why)) {
    return Fail(std::string(out) + ": " + why);
  }
  return 0;
}

}  // namespace ovix::tool
