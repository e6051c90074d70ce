#include "state/settings_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ovix {
namespace {

// The rules the users rely on: a whole name finds only itself, a prefix the first row that
// begins with it, and rows after an empty one are looked at.
TEST(SettingsTable, FindSettingMatchesWholeNamesOrPrefixesPastEmptyRows) {
  auto vs = std::make_shared<ViewerState>();
  const char* rows[kSettingsCount] = {"", "countmd", "count", "", "awbx", "awb"};
  for (int i = 0; i < kSettingsCount; ++i) {
    if (rows[i] != nullptr) std::strcpy(vs->settings_names[i], rows[i]);
  }
  std::memset(vs->settings_names[9], 'z', kSettingsNameSize);  // a name without its NUL
  const struct {
    const char* name;
    size_t letters;
    int row;
  } cases[] = {
      {kSettingCount, kSettingsNameSize, 2},
      {kSettingCount, 4, 1},
      {kSettingCountMd, 7, 1},
      {kSettingAwb, kSettingsNameSize, 5},
      {kSettingAwb, 3, 4},
      {kSettingRotate, kSettingsNameSize, -1},
      {"zzzzzzzzzzzzzzzz", kSettingsNameSize, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindSetting(*vs, c.name, c.letters), c.row) << c.name << " " << c.letters;
  }
}

}  // namespace
}  // namespace ovix
