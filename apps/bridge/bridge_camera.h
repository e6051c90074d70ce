#pragma once
// One camera of the bridge: its control, embedded headless with the camera's page address and
// running its own threads, the feed its media tap fills, and what the page's buttons do to it.
// The control's members are called on the bridge's main thread (its window thread), except the
// recording dialog, which a thread of the camera's own keeps open while the recording runs, as
// a person would.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apps/bridge/camera_feed.h"
#include "apps/bridge/status_words.h"
#include "control/ovix_control.h"
#include "framework/window.h"

namespace ovix {

enum class TurnCommand { kUp, kDown, kLeft, kRight, kCenter, kCruise };
// "up", "down", "left", "right", "center", "cruise"; false for anything else.
bool ParseTurn(const std::string& word, TurnCommand* turn);

class BridgeCamera {
 public:
  BridgeCamera(std::string name, std::string address, bool sound);
  ~BridgeCamera();  // closes
  BridgeCamera(const BridgeCamera&) = delete;
  BridgeCamera& operator=(const BridgeCamera&) = delete;

  // Embeds the control with the page address and creates its window, which starts it.
  void Open();
  // Ends a recording, destroys the window (which stops the control) and ends the clients'
  // streams.
  void Close();

  const std::string& name() const { return name_; }
  const std::string& address() const { return address_; }
  bool sound() const { return sound_; }
  const std::shared_ptr<CameraFeed>& feed() const { return feed_; }

  // A few times a second on the main thread: serves the window's paint requests and notes a
  // failed connection. True with the new words when they changed.
  bool Poll(std::string* words);
  // From any thread.
  StatusFacts Facts(int64_t now_ms) const;
  bool recording() const;

  // On the main thread: the members the window's keys call.
  void Turn(TurnCommand turn);
  void Snapshot();
  void StartRecording();
  void StopRecording();

  // The recording dialog of this camera, run on the thread that opened it: START, then STOP and
  // CANCEL once asked. False when the dialog is not this camera's.
  bool DriveDialog(WindowHandle dialog);

 private:
  std::string name_;
  std::string address_;
  bool sound_;
  std::shared_ptr<CameraFeed> feed_;
  COvix control_;
  std::atomic<int64_t> last_failed_ms_{-1};
  std::string last_words_;
  const Window* painted_window_ = nullptr;
  uint32_t painted_invalidations_ = 0;

  std::thread recorder_;
  std::atomic<bool> recorder_done_{false};
  std::mutex record_lock_;
  std::condition_variable record_changed_;
  bool record_stop_ = false;
};

}  // namespace ovix
