#include "control/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "state/settings_store.h"
#include "view/placeholder.h"

namespace ovix {

namespace {

constexpr size_t kFileReadLimit = 10143;

// The table goes back to the file once per Start: a second tear-down saves nothing.
void Save(ViewerState& vs) {
  StoreSettings(vs);
  vs.settings_loaded = false;
}

void Load(ViewerState& vs, const char* path) {
  WritePlaceholderPictures(vs);
  std::string text(kFileReadLimit, '\0');
  if (vs.mdpc.load() == 'y') {
    // c:\tmp may not exist yet on a first visit; without it the motion folder could not be made
    // and that visit's motion pictures would be lost.
    CreateDirectory("c:\\tmp");
    CreateDirectory("c:\\tmp\\webmd");
  }
  if (!FileExists(path)) {
    CreateDirectory("c:\\tmp");
    CreateDirectory("c:\\tmp\\webcam");
  } else if (FILE* f = OpenFile(path, "r+b"); f != nullptr) {
    std::fread(text.data(), 1, kFileReadLimit, f);
    std::fclose(f);
  }
  // A NUL read from the file ends the text there, as it ends any C string.
  text.resize(std::strlen(text.c_str()));
  text += DefaultSettingsText();
  ParseSettingsText(vs, text.c_str());
  vs.settings_loaded = true;
}

}  // namespace

void ParseSettingsText(ViewerState& vs, const char* text) {
  int n = 0;
  for (const SettingDefault& row : kSettingDefaults) {
    const char* name = row.name;
    const char* at = std::strstr(text, name);
    if (at == nullptr || std::strchr(at, '&') == nullptr) continue;
    std::memset(vs.settings_names[n], 0, kSettingsNameSize);
    std::strncpy(vs.settings_names[n], name, kSettingsNameSize - 1);
    // The character after the name (normally '=') is skipped unseen.
    const size_t len = std::strlen(name);
    vs.settings_values[n].store(at[len] == 0 ? 0 : std::atoi(at + len + 1));
    ++n;
  }
  if (n < kSettingsCount) vs.settings_names[n][0] = 0;
}

const char* DefaultSettingsText() {
  static const std::string text = [] {
    std::string t;
    for (const SettingDefault& row : kSettingDefaults) {
      t += '&' + std::string(row.name) + '=' + std::to_string(row.value);
    }
    return t + '&';
  }();
  return text.c_str();
}

void LoadOrSaveSettings(ViewerState& vs) {
  if (vs.old_windows == 1) {
    for (auto& s : vs.overlay_switches) s.store(1);
  }
  char path[64];
  SettingsFilePath(vs, path, sizeof path);
  if (vs.video_on.load() != 1) return;
  if (vs.stop_flag.load() != 0) {
    Save(vs);
  } else {
    Load(vs, path);
  }
}

}  // namespace ovix
