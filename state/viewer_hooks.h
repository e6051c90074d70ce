#pragma once
// What one viewer's workers take from outside their own folder: the painter the control hands
// the decode thread, and the points where a test watches a worker or speeds it up. Each belongs
// to one viewer, so viewers (and tests) side by side never see one another's.
#include <atomic>
#include <cstdint>

namespace ovix {

struct ViewerState;

// The decode thread's painter: the control hands one in when it starts the viewer, so the
// decode thread paints without depending on the folder that paints.
struct FramePainter {
  // One paint of the shown picture; for_wm_paint is false when the decode thread paints a frame.
  void (*paint)(ViewerState& vs, bool for_wm_paint) = nullptr;
};

// A host that shows the pictures in a window of its own learns of each new one at once instead of
// looking for it on a timer. shown runs on the decode thread after every painted frame: it must be
// quick and safe from any thread, and context must outlive the viewer.
struct PictureWatcher {
  void (*shown)(void* context) = nullptr;
  void* context = nullptr;
};

// A container's read-only look at what the camera sends, set before the viewer starts: the
// decode thread hands it each frame's camera JPEG as it came, the audio receiver each answer's
// decoded sound (16-bit little-endian mono PCM at 11025 Hz). The bytes are lent for the call
// only, which must be short; the viewer paints, records and sends the same with or without it.
struct MediaTap {
  void* context = nullptr;
  void (*picture)(void* context, const uint8_t* jpeg, uint32_t length, uint16_t width,
                  uint16_t height) = nullptr;
  void (*sound)(void* context, const uint8_t* pcm, uint32_t bytes) = nullptr;
};

// Left alone, a viewer runs as the product does. A zero value means the product's own.
struct ViewerHooks {
  // Painter the decode thread gets instead of the control's; a test's painter watches every
  // painted frame (and paints it with the control's painter when it wants the paint).
  FramePainter painter;
  std::atomic<const PictureWatcher*> picture_watcher{nullptr};
  MediaTap tap;
  // The audio keep-alive's watch and repeat interval in ms (the product's: 400).
  std::atomic<uint32_t> keepalive_interval_ms{0};
  // Bytes after which a recording continues in a numbered follow-on file (the product's: about
  // 2 GB).
  std::atomic<int64_t> recorder_file_limit{0};
  // Set by the stream receiver while its silence clock runs (no data since it started): tests
  // that move the tick counter wait for it instead of guessing when the clock starts.
  std::atomic<bool> stream_silence_running{false};
};

}  // namespace ovix
