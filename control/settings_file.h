#pragma once
#include "state/viewer_state.h"

namespace ovix {

// The settings step of Start and Stop: loads the camera's index file into the settings table
// (stop_flag clear) or saves the table back (stop_flag set); only when video_on is exactly 1, and a
// save only when the table was loaded and not saved since.
void LoadOrSaveSettings(ViewerState& vs);

// Parses index-file text (with the default text appended) into the settings table.
void ParseSettingsText(ViewerState& vs, const char* text);

// Finds a settings entry by name (exact); -1 when absent.
int FindSetting(const ViewerState& vs, const char* name);

extern const char kDefaultSettingsText[];

}  // namespace ovix
