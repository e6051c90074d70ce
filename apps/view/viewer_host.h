#pragma once
// The container of one control, as a page's browser is: it hands the control its page address
// through the client site, creates the control window (whose creation starts the viewer), keeps
// the run loop (status lines, an early end), runs scripts against IOvix, and destroys the window
// at the end (which stops the viewer and saves the camera's settings). The headless program, a
// desktop window and a host of several controls are built on it; it knows nothing of where the
// camera is, simulated or not.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "apps/view/camera_status.h"
#include "control/ovix_control.h"
#include "framework/com.h"

namespace ovix {

class ViewerHost {
 public:
  // status receives the control's status line whenever it changes, as `status: "..."` after
  // label (e.g. "cam2 "), and each change of the status layer's words as `status: ...`
  // (camera_status.h); end_requested is asked while the host waits and ends the wait early
  // when it says true. Both must outlive the host.
  ViewerHost(std::ostream& status, std::function<bool()> end_requested, std::string label = "");
  // Closes the control if it is still open.
  ~ViewerHost();
  ViewerHost(const ViewerHost&) = delete;
  ViewerHost& operator=(const ViewerHost&) = delete;

  // The first thing a container does: the client site, whose moniker's display name is the page
  // address (none: no moniker; the control keeps its construction defaults).
  void Embed(const std::optional<std::string>& page_address);
  // In-place activation: the control window, whose creation starts the viewer.
  void Activate(int32_t width = 640, int32_t height = 480);
  // Destroys the control window, which stops the viewer; the last status change is served.
  void Close();

  // Lets ms milliseconds pass while serving status lines; false as soon as an end is requested.
  bool Wait(uint64_t ms);
  // How Wait lets time pass: by default it sleeps; a window host serves its window instead
  // (serve(ms) returns false once the window was closed, which ends the wait).
  void SetServe(std::function<bool(uint32_t ms)> serve) { serve_ = std::move(serve); }
  // Runs for seconds (negative: until an end is requested).
  void Run(int seconds);
  // Serves one status change, if there is one.
  void PollStatus();
  // Serves video_window's paint request, if it asked for one since the last paint (the first
  // look at a new window always paints it).
  void ServePaint();
  // Writes what video_window shows as PNG (BMP for *.bmp), after serving a pending paint.
  // False with a one-line reason.
  bool Screenshot(const std::string& path, std::string* error);

  // Runs a script against this control (see script_runner.h); time in it passes through Wait.
  // Returns the number of lines in error; *interrupted tells whether an end request cut it.
  int RunScript(std::istream& script, const std::string& source, std::ostream& out,
                std::ostream& err, bool* interrupted);
  // Told when a dialog that a script's line opened opens and ends (a window shows it).
  void SetScriptDialogObserver(std::function<void(WindowHandle dialog, bool open)> observer) {
    script_dialogs_ = std::move(observer);
  }

  // What the status lines begin with from now on (e.g. "cam2 ").
  void SetLabel(std::string label) { label_ = std::move(label); }

  COvix& control() { return control_; }
  const ViewerState& state() const { return control_.state(); }
  const DispatchTable& dispatch() const { return dispatch_; }

 private:
  std::ostream& status_;
  std::function<bool()> end_requested_;
  std::string label_;
  COvix control_;
  DispatchTable dispatch_;
  std::string last_status_;
  const Window* painted_window_ = nullptr;
  uint32_t painted_invalidations_ = 0;
  uint8_t last_trouble_ = 0;
  StatusLog status_log_;
  std::function<bool(uint32_t ms)> serve_;
  std::function<void(WindowHandle, bool)> script_dialogs_;
};

}  // namespace ovix
