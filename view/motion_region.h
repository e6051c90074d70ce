#pragma once
// Motion-detection set-up: the camera's region and sensitivity commands, which go to the camera
// through the command slots (the command sender sends each on a connection of its own).
#include <cstddef>
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// "vz483-md %04d %04d %04d %04d %04d %04d ": region number 0..3, its sensitivity, x1, y1, x2, y2.
// Returns the text's length (as snprintf).
int FormatRegionCommand(char* out, size_t size, int32_t region, int32_t sensitivity, int32_t x1,
                        int32_t y1, int32_t x2, int32_t y2);
// "vz483-md-sensitivity%02d%02d ": the sensitivities of regions 1 and 2.
int FormatSensitivityCommand(char* out, size_t size, int32_t region1, int32_t region2);

// Called by PaintPicture when a completed region selection (view_mode 1002..1005) is applied
// to a picture wider than 160 pixels: queues the camera's region command. The corners are
// video-window pixels; on a field picture (picture_format 8) wider than 320 pixels each is
// halved (toward zero). Nothing is sent while the shown picture is 160 pixels wide or narrower,
// nor when no command slot is free.
void SendRegionCommand(ViewerState& vs, int32_t region, int32_t sensitivity, int32_t left,
                       int32_t top, int32_t right, int32_t bottom);

}  // namespace ovix
