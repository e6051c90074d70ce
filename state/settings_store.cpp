#include "state/settings_store.h"

#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sync.h"

namespace ovix {

namespace {

constexpr uint32_t kSettingsFileMode = 0644;

// Two viewers of one camera share its file, and one viewer saves from its painting threads:
// each save is written whole before the next begins.
CriticalSection& SaveLock() {
  static CriticalSection lock;
  return lock;
}

}  // namespace

void SettingsFilePath(const ViewerState& vs, char* path, size_t size) {
  char id[17];
  vs.camera_id.Read(id, sizeof id);
  std::snprintf(path, size, "c:\\tmp\\webcam\\%sindex", id);
}

std::string SettingsFileText(const ViewerState& vs) {
  std::string text;
  for (int i = 0; i < kSettingsCount && vs.settings_names[i][0] != 0; ++i) {
    char name[kSettingsNameSize + 1] = {};
    std::memcpy(name, vs.settings_names[i], kSettingsNameSize);
    char line[kSettingsNameSize + 24];
    std::snprintf(line, sizeof line, "%s=%d&\r\n", name, vs.settings_values[i].load());
    text += line;
  }
  return text;
}

bool StoreSettings(const ViewerState& vs) {
  if (!vs.settings_loaded) return false;
  char path[64];
  SettingsFilePath(vs, path, sizeof path);
  CsGuard guard(SaveLock());
  std::string error;
  return ReplaceFile(NativePath(path), SettingsFileText(vs), kSettingsFileMode, &error);
}

}  // namespace ovix
