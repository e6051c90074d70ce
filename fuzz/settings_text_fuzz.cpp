// The settings index file parser over arbitrary file contents, with the default text appended
// as the loader does: every setting must come out, in order, and the table must end.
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
  text += ovix::DefaultSettingsText();
  ovix::ParseSettingsText(*vs, text.c_str());

  int i = 0;
  for (const ovix::SettingDefault& row : ovix::kSettingDefaults) {
    if (std::strcmp(vs->settings_names[i++], row.name) != 0) __builtin_trap();
  }
  if (vs->settings_names[i][0] != 0) __builtin_trap();
  return 0;
}
