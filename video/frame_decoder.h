#pragma once
#include <cstdint>

#include "jpeg/jpeg_decoder.h"
#include "state/viewer_state.h"
#include "video/picture_filters.h"

namespace ovix {

// Worker: takes complete frames from frame_queue, decodes each into the hidden picture slot with
// the viewer's own JPEG decoder, turns and filters it as the settings table asks, shows it,
// offers it to a running recording, reports the frame rate, paints it with `painter` (which
// draws through paint_dc) and gives the buffer back. Viewers decode in parallel: nothing here is
// shared between them.
void FrameDecoder(ViewerState& vs, FramePainter painter);

// What the decode thread keeps from its start to its end.
struct DecodeThreadState {
  // The sharpening plane and white-balance glide, allocated once when the thread starts (about
  // 416 KB); none when memory was short, and the pictures are then shown unfiltered.
  FilterState* filters = nullptr;
  // The settings table's filter values; each keeps its last value from frame to frame.
  FilterSettings settings;
  // Index of the current frame-rate window (0..9).
  int rate_window = 0;
  // What paints each shown frame, as the control handed it in.
  FramePainter painter;
  // Whether a picture is turned and filtered band by band as the decoder stores its rows (the
  // same bytes as turning and filtering it whole afterwards, with the rows still in the cache).
  bool by_rows = true;
  // Pictures that were filtered band by band.
  uint32_t pictures_by_rows = 0;
};

enum class FrameOutcome : uint8_t {
  kEmpty,    // payload length 0: given back undecoded
  kRefused,  // picture larger than a slot: given back, the shown picture stays
  kShown,    // decoded, filtered, shown and painted
};
// Everything the decode thread does with one frame taken from frame_queue, after the pop. The
// frame is given back ("FREE") in every case.
FrameOutcome ShowFrame(ViewerState& vs, DecodeThreadState& thread, uint8_t* frame);

// Live edge: the newest frame waiting in frame_queue, taking the place of frame, whose buffer
// and those of the older frames go back at once; it stops early at a frame marked for motion.
uint8_t* NewestWaitingFrame(ViewerState& vs, uint8_t* frame);

// Whether a picture of the camera's header size fits a picture slot (720 x 576).
bool FitsPictureSlot(uint32_t width, uint32_t height);

// Fills the hidden picture slot from current_frame: headers from the camera's frame header,
// the frame's overlay block, then the decoded pixels (bottom-up, or as `sink` asks for a picture
// of its size, which it is then told of row band by row band). A picture that does not fit a
// slot leaves the slot untouched and returns -1.
int DecodeIntoSlot(ViewerState& vs, const JpegRowSink* sink = nullptr);

// Walks the settings table: the filter values are kept in *settings ("smooth" below 1 as 0).
// Returns whether "rotate" asks for the picture to be turned upside down.
bool ReadPictureSettings(ViewerState& vs, FilterSettings* settings);

// Turns a picture upside down (rows reversed through the scratch picture); left and right stay.
void FlipVertical(ViewerState& vs, PictureSlot& slot);

// The rate shown for frames counted in a window of window_ms: frames per window length, with
// the window scaled by a single-precision 0.001 (25 frames in 1000 ms read as 24).
uint32_t FrameRate(uint32_t frames, uint32_t window_ms);

// One pacing step before a decode: queue_target from the rate, then pause_ms nudged by
// pause_step toward keeping queued frames near the target.
void PaceDisplay(ViewerState& vs, uint32_t window_ms, uint32_t queued);

}  // namespace ovix
