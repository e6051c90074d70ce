#pragma once
// The page's background picture (back_ground_img): shown instead of the video while video is
// switched off, and opened in the desktop's image program by a left click.
#include "framework/window.h"
#include "state/viewer_state.h"

namespace ovix {

struct DeviceContext;
struct Picture;

// Loads background_path (a path of the control, mapped like every other) into
// background_picture, releasing an earlier one first. A missing or unreadable file, or one that
// is not a BMP, JPEG, GIF or PNG picture, leaves no picture and reports nothing.
void LoadBackgroundPicture(ViewerState& vs);
// Releases background_picture (the window that showed it is gone).
void ReleaseBackgroundPicture(ViewerState& vs);
// Stretches the whole picture upright into rect. False when the context or the picture is
// missing, or nothing could be drawn.
bool DrawBackgroundPicture(DeviceContext* dc, const Rect& rect, const Picture* picture);

}  // namespace ovix
