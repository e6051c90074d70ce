#pragma once
// The painter: puts the shown picture into video_window with the rubber-band selection, the
// camera's region marks and overlay texts and the status line, and runs the actions that wait
// for the next paint (snapshot, motion picture, region command).
#include <cstddef>
#include <cstdint>

#include "framework/window.h"
#include "state/viewer_state.h"

namespace ovix {

struct DeviceContext;

// One paint of the shown picture. for_wm_paint: the window's paint message (BeginPaint/EndPaint
// on video_window); false: the decode thread after a frame, through paint_dc. The painters of
// one viewer run one at a time (paint_count under the process-wide paint_lock).
void PaintPicture(ViewerState& vs, bool for_wm_paint);
// The paint message before any frame: black with status_text centred, or the background picture
// when video is off.
void PaintIdle(ViewerState& vs);
// Asks for a repaint of the whole video_window.
void RequestRepaint(ViewerState& vs);
// One overlay text into rect with a DrawTextA format (0, DT_RIGHT, DT_CENTER or
// DT_SINGLELINE | DT_BOTTOM), with the white halo when that switch is on.
void DrawOverlayText(ViewerState& vs, DeviceContext* dc, const char* text, int32_t length,
                     Rect rect, uint32_t format);

// The status line for a slot: status_text and " %d %d %d" (width, height with 112 given as 120,
// JPEG length), or "permission deny" while stop_flag is 1. Returns its length (cut to size - 1).
size_t BuildStatusLine(const ViewerState& vs, const PictureSlot& slot, char* out, size_t size);

}  // namespace ovix
