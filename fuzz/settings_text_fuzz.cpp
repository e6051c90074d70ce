// The settings index file parser over arbitrary file contents, with the default text appended
// as the loader does: every one of the nine entries must come out, and the table must end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "control/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<ovix::ViewerState> vs = std::make_shared<ovix::ViewerState>();
  // The loader reads at most 10,143 bytes, and a NUL read from the file ends the text.
  constexpr size_t kFileReadLimit = 10143;
  std::string text(reinterpret_cast<const char*>(data),
                   size < kFileReadLimit ? size : kFileReadLimit);
  text.resize(strnlen(text.c_str(), text.size()));
  text += ovix::kDefaultSettingsText;
  ovix::ParseSettingsText(*vs, text.c_str());

  static constexpr const char* kNames[] = {"count",    "countmd",    "brightness",
                                           "contrast", "saturation", "sharpness",
                                           "smooth",   "rotate",     "awb"};
  for (int i = 0; i < 9; ++i) {
    if (std::strcmp(vs->settings_names[i], kNames[i]) != 0) __builtin_trap();
  }
  if (vs->settings_names[9][0] != 0) __builtin_trap();
  return 0;
}
