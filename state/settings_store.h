#pragma once
// Where the settings table lives on disk: the camera's index file "c:\tmp\webcam\%sindex", one
// "%s=%d&\r\n" line per row. The file is replaced whole (a new file renamed over the old one),
// so a full disk or a crash leaves the previous file, never a cut or empty one.
#include <cstddef>
#include <string>

#include "state/viewer_state.h"

namespace ovix {

// "c:\tmp\webcam\%sindex" with the viewer's camera_id.
void SettingsFilePath(const ViewerState& vs, char* path, size_t size);

// The file's text: every row up to the first empty name.
std::string SettingsFileText(const ViewerState& vs);

// Writes the table to the index file now, when it was loaded from there (a table that never
// was must not replace the file). Callable from any thread; saves of one process run one at a
// time. False when nothing was written.
bool StoreSettings(const ViewerState& vs);

}  // namespace ovix
