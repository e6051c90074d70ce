/*
 * Finds settings rows by name, in the defaults and in the viewer's table.
 */
#include "state/settings_table.h"

#include <cstring>

namespace ovix {

const SettingDefault* FindSettingDefault(const char* name) {
  for (const SettingDefault& row : kSettingDefaults) {
    // A row name fills at most its 16 bytes.
    if (std::strncmp(row.name, name, kSettingsNameSize) == 0) return &row;
  }
  return nullptr;
}

bool SettingNameMatches(const char* row_name, const char* name, size_t letters) {
  // Without the empty-name test, a short prefix or letters 0 would match gaps.
  return row_name[0] != 0 && std::strncmp(row_name, name, letters) == 0;
}

int FindSetting(const ViewerState& vs, const char* name, size_t letters) {
  // Scans all kSettingsCount rows, past gaps.
  for (int i = 0; i < kSettingsCount; ++i) {
    if (SettingNameMatches(vs.settings_names[i], name, letters)) return i;
  }
  return -1;
}

}  // namespace ovix
