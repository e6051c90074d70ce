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

// Left alone, a viewer runs as the product does. A zero value means the product's own.
struct ViewerHooks {
  // Painter the decode thread gets instead of the control's; a test's painter watches every
  // painted frame (and paints it with the control's painter when it wants the paint).
  FramePainter painter;
  std::atomic<const PictureWatcher*> picture_watcher{nullptr};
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
