/*
 * Hosts one COvix control as a page's container would, and holds the dispatch table built on it
 * for scripts. Embed sets the client site, Activate creates the control window and Close destroys
 * it, then reports the last status. Time passes only through Wait, which polls status and, without
 * a window host, serves paint requests itself. Run and RunScript both go through Wait, so a
 * script's sleep and wait lines keep status lines and painting going. Status is written only when
 * it changes, tracked in last_trouble_, last_status_ and status_log_.
 */
#include "apps/view/viewer_host.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>

#include "apps/view/camera_facts.h"
#include "apps/view/interrupt.h"
#include "apps/view/script_runner.h"
#include "control/ovix_dispatch.h"
#include "control/paint_message.h"
#include "framework/gdi.h"
#include "link/stream_receiver.h"
#include "media/surface_image.h"

namespace ovix {

namespace {
// The longest single pause inside Wait, with and without a window host.
constexpr int kWindowLookMs = 50;
constexpr int kHeadlessLookMs = 250;
}  // namespace

// control_ is declared before dispatch_, so the control exists when MakeOvixDispatch receives it.
ViewerHost::ViewerHost(std::ostream& status, std::function<bool()> end_requested, std::string label)
    : status_(status),
      end_requested_(std::move(end_requested)),
      label_(std::move(label)),
      dispatch_(MakeOvixDispatch(control_)) {}

ViewerHost::~ViewerHost() {
  // Close returns at once when there is no control window, so an already closed host is left as it
  // is.
  Close();
}

void ViewerHost::Embed(const std::optional<std::string>& page_address) {
  std::optional<Bstr> address;
  if (page_address) address = Bstr::FromUtf8(*page_address);
  control_.SetClientSite(std::make_shared<PageClientSite>(address));
}

void ViewerHost::Activate(int32_t width, int32_t height) {
  control_.CreateControlWindow(width, height);
}

void ViewerHost::Close() {
  if (!control_.has_window()) return;
  control_.DestroyControlWindow();
  // Polls after the window is destroyed, so the status change that destruction causes is still
  // printed.
  PollStatus();
}

bool ViewerHost::Wait(uint64_t ms) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Each pass polls and paints before testing for an end or the deadline, so even Wait(0) serves
    // once and then returns true, unless an end was requested.
    PollStatus();
    // A window host paints on its own loop; without one, paint requests are served here.
    if (!serve_) ServePaint();
    if (end_requested_()) return false;
    const auto now = Clock::now();
    if (now >= end) return true;
    // The status line is for people: a few looks a second are enough. Without a window the
    // host sleeps longer; an interrupt wakes it at once.
    const auto step = std::min<Clock::duration>(
        end - now, std::chrono::milliseconds(serve_ ? kWindowLookMs : kHeadlessLookMs));
    // The pause is the time left, capped at the look interval, cut down to whole milliseconds and
    // raised to at least 1. For example, 120 ms left headless gives 120; 1000 ms left with a
    // window gives 50.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(step).count();
    const uint32_t wait_ms = static_cast<uint32_t>(ms < 1 ? 1 : ms);
    if (serve_) {
      if (!serve_(wait_ms)) return false;
    } else {
      WaitForInterrupt(wait_ms);
    }
  }
}

void ViewerHost::Run(int seconds) {
  if (seconds >= 0) {
    // The seconds are widened before multiplying, so large counts cannot overflow; a negative
    // count instead loops on one-second waits until one returns false.
    Wait(static_cast<uint64_t>(seconds) * 1000u);
    return;
  }
  while (Wait(1000)) {
  }
}

void ViewerHost::PollStatus() {
  // The status texts are the control's own; why streams keep breaking is said once per cause.
  const uint8_t trouble = control_.state().stream_trouble.load();
  // Starts from 0, so a first nonzero cause is reported. A cause whose hint is null only updates
  // the stored value.
  if (trouble != last_trouble_) {
    last_trouble_ = trouble;
    if (const char* hint = StreamTroubleHint(trouble))
      status_ << label_ << "ovix-view: " << hint << std::endl;
  }
  std::string status = control_.state().status_text.Str();
  if (status != last_status_) {
    last_status_ = std::move(status);
    status_ << label_ << "status: \"" << last_status_ << "\"" << std::endl;
  }
  // What the status layer says, in a line per change.
  for (const std::string& line : status_log_.Changes(DescribeCamera(ReadCameraFacts(control_)))) {
    // StatusLog yields only the lines that changed since its last call, each printed with the
    // label.
    status_ << label_ << "status: " << line << std::endl;
  }
}

void ViewerHost::ServePaint() {
  ViewerState& vs = control_.state();
  WindowHandle video = vs.video_window;
  if (video == nullptr) return;
  const uint32_t asked = video->invalidations.load();
  // Paints only when the window or its invalidation count differs from the last paint; a new
  // window never matches painted_window_, so it is always painted once.
  if (video == painted_window_ && asked == painted_invalidations_) return;
  painted_window_ = video;
  painted_invalidations_ = asked;
  OnVideoWindowPaint(vs);
}

bool ViewerHost::Screenshot(const std::string& path, std::string* error) {
  // Serves any pending paint first so the file holds the current picture; the surface stays locked
  // while it is written.
  ServePaint();
  const Surface* surface = GetWindowSurface(control_.state().video_window);
  if (surface == nullptr) {
    *error = "the control has no window";
    return false;
  }
  SurfaceLock hold(*surface);
  return WriteSurfaceImage(*surface, path, error);
}

int ViewerHost::RunScript(std::istream& script, const std::string& source, std::ostream& out,
                          std::ostream& err, bool* interrupted) {
  // The runner lives only for this call; its waits go through this host's Wait, so an end request
  // stops the script just as it stops Run.
  ScriptRunner runner(dispatch_, out, err, [this](uint32_t ms) { return Wait(ms); });
  runner.SetHostValues({{"pictures", "pictures the viewer has shown since it started",
                         [this] { return int64_t{control_.state().pictures_shown.load()}; }}});
  runner.SetDialogObserver(script_dialogs_);
  // The end request is checked again after the run, so an end asked for after the last wait still
  // counts as an interruption.
  const int errors = runner.Run(script, source);
  *interrupted = runner.interrupted() || end_requested_();
  return errors;
}

}  // namespace ovix
