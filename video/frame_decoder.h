#pragma once
#include "state/viewer_state.h"

namespace ovix {

// Worker: takes complete frames from frame_queue, decodes each into the hidden picture slot,
// shows it, reports the frame rate, paces the display and gives the buffer back.
void FrameDecoder(ViewerState& vs);

// Fills the hidden picture slot from current_frame: headers from the camera's frame header,
// the frame's overlay block, then the decoded pixels (bottom-up).
int DecodeIntoSlot(ViewerState& vs);

// Turns a picture upside down (rows reversed through the scratch picture); left and right stay.
void FlipVertical(ViewerState& vs, PictureSlot& slot);

// The rate shown for frames counted in a window of window_ms: frames per window length, with
// the window scaled by a single-precision 0.001 (25 frames in 1000 ms read as 24).
uint32_t FrameRate(uint32_t frames, uint32_t window_ms);

// One pacing step before a decode: queue_target from the rate, then pause_ms nudged by
// pause_step toward keeping queued frames near the target.
void PaceDisplay(ViewerState& vs, uint32_t window_ms, uint32_t queued);

}  // namespace ovix
