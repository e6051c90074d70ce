#pragma once
// The settings table of ViewerState (settings_names, settings_values): the rows the settings file
// keeps, their defaults, and how a row is found by its name. Every user finds a row by its name,
// never by its position, and looks at all ten rows: an empty name is a gap, not the end.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "state/viewer_state.h"

namespace ovix {

inline constexpr char kSettingCount[] = "count";      // number of the next snapshot file, 0..47
inline constexpr char kSettingCountMd[] = "countmd";  // number of the next motion picture file
inline constexpr char kSettingBrightness[] = "brightness";
inline constexpr char kSettingContrast[] = "contrast";
inline constexpr char kSettingSaturation[] = "saturation";
inline constexpr char kSettingSharpness[] = "sharpness";
inline constexpr char kSettingSmooth[] = "smooth";
inline constexpr char kSettingRotate[] = "rotate";  // the picture is turned upside down
inline constexpr char kSettingAwb[] = "awb";        // automatic white balance

struct SettingDefault {
  const char* name;
  int32_t value;
  // A client-side picture setting: the picture-settings dialog's RESET restores it.
  bool picture;
};

// The rows a load of the settings file leaves in the table, in this order, each with the value
// it takes when the file does not have it.
inline constexpr SettingDefault kSettingDefaults[] = {
    {kSettingCount, 0, false},    {kSettingCountMd, 0, false},    {kSettingBrightness, 45, true},
    {kSettingContrast, 60, true}, {kSettingSaturation, 65, true}, {kSettingSharpness, 80, true},
    {kSettingSmooth, 0, true},    {kSettingRotate, 0, true},      {kSettingAwb, 0, true},
};
static_assert(std::size(kSettingDefaults) <= kSettingsCount);

// A setting's default where it is needed as a constant; a name the table lacks does not compile
// (the throw is never reached at run time).
consteval int32_t DefaultSettingValue(std::string_view name) {
  for (const SettingDefault& row : kSettingDefaults) {
    if (name == row.name) return row.value;
  }
  throw "not a setting";
}

// The default of the setting named exactly name; nullptr when the table has no such setting.
const SettingDefault* FindSettingDefault(const char* name);

// Whether a row's name begins with the first `letters` characters of name; with the default
// (the whole name field) whether it is the same name. An empty row matches no name.
bool SettingNameMatches(const char* row_name, const char* name, size_t letters = kSettingsNameSize);

// The first of the ten rows whose name matches as above; -1 when none does. Rows after an
// empty one are looked at too.
int FindSetting(const ViewerState& vs, const char* name, size_t letters = kSettingsNameSize);

}  // namespace ovix
