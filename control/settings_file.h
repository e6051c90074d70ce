#pragma once
#include "state/settings_table.h"
#include "state/viewer_state.h"

namespace ovix {

// The settings step of Start and Stop: loads the camera's index file into the settings table
// (stop_flag clear) or saves the table back (stop_flag set); only when video_on is exactly 1, and a
// save only when the table was loaded and not saved since.
void LoadOrSaveSettings(ViewerState& vs);

// Parses index-file text (with the default text appended) into the settings table.
void ParseSettingsText(ViewerState& vs, const char* text);

// The text appended to the file's before parsing, "&count=0&countmd=0&...&awb=0&" after the
// settings table's defaults: every name is then found, and a value the file has comes first.
const char* DefaultSettingsText();

}  // namespace ovix
