#include "apps/bridge/bridge_camera.h"

#include <optional>

#include "control/paint_message.h"
#include "framework/com.h"
#include "framework/dialog.h"
#include "link/stream_receiver.h"
#include "resources/dialogs.h"

namespace ovix {

namespace {

// The control's window: its paints are not shown, so a small one costs little; snapshots and
// recordings take the picture itself, whatever the window's size.
constexpr int32_t kWindowWidth = 320;
constexpr int32_t kWindowHeight = 240;

// Where a recording started from the page goes: the camera's name, made safe for a file name.
std::string RecordingPath(const std::string& name) {
  std::string file;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    file += plain ? c : '_';
  }
  return "c:\\tmp\\webcam\\bridge_" + file.substr(0, 64) + ".avi";
}

}  // namespace

bool ParseTurn(const std::string& word, TurnCommand* turn) {
  static const std::pair<const char*, TurnCommand> kWords[] = {
      {"up", TurnCommand::kUp},         {"down", TurnCommand::kDown},
      {"left", TurnCommand::kLeft},     {"right", TurnCommand::kRight},
      {"center", TurnCommand::kCenter}, {"cruise", TurnCommand::kCruise}};
  for (const auto& [w, t] : kWords) {
    if (word == w) {
      *turn = t;
      return true;
    }
  }
  return false;
}

BridgeCamera::BridgeCamera(std::string name, std::string address, bool sound)
    : name_(std::move(name)),
      address_(std::move(address)),
      sound_(sound),
      feed_(std::make_shared<CameraFeed>()) {}

BridgeCamera::~BridgeCamera() {
  Close();
}

void BridgeCamera::Open() {
  control_.SetClientSite(std::make_shared<PageClientSite>(Bstr::FromUtf8(address_)));
  control_.state().hooks.tap = feed_->Tap();
  control_.SetLiveEdge(true);
  control_.SetRecordingFormat(RecordingFormat::kCameraJpeg);
  // The bridge serves the sound; nothing is played where it runs.
  control_.SetSoundMuted(true);
  control_.CreateControlWindow(kWindowWidth, kWindowHeight);
}

void BridgeCamera::Close() {
  StopRecording();
  if (control_.has_window()) control_.DestroyControlWindow();
  feed_->Close();
}

bool BridgeCamera::Poll(std::string* words) {
  ViewerState& vs = control_.state();
  if (vs.status_text.Str() == kStatusFailed) last_failed_ms_.store(FeedClockMs());
  WindowHandle video = vs.video_window;
  if (video != nullptr) {
    const uint32_t asked = video->invalidations.load();
    if (video != painted_window_ || asked != painted_invalidations_) {
      painted_window_ = video;
      painted_invalidations_ = asked;
      OnVideoWindowPaint(vs);
    }
  }
  std::string now = StatusWords(Facts(FeedClockMs()));
  // The seconds of "no picture for N s" change every second; the log tells the change only.
  const bool same_kind = now.rfind("no picture", 0) == 0 && last_words_.rfind("no picture", 0) == 0;
  if (now == last_words_ || same_kind) return false;
  last_words_ = now;
  *words = std::move(now);
  return true;
}

StatusFacts BridgeCamera::Facts(int64_t now_ms) const {
  StatusFacts f;
  f.now_ms = now_ms;
  f.last_picture_ms = feed_->Facts().last_picture_ms;
  f.last_failed_ms = last_failed_ms_.load();
  f.stream_trouble = control_.state().stream_trouble.load();
  return f;
}

bool BridgeCamera::recording() const {
  // The recorder's thread runs exactly as long as the recording (its state word stays set).
  return control_.state().recorder_thread.load() != nullptr;
}

void BridgeCamera::Turn(TurnCommand turn) {
  switch (turn) {
    case TurnCommand::kUp:
      control_.Motor_up();
      break;
    case TurnCommand::kDown:
      control_.Motor_down();
      break;
    case TurnCommand::kLeft:
      control_.Motor_left();
      break;
    case TurnCommand::kRight:
      control_.Motor_right();
      break;
    case TurnCommand::kCenter:
      control_.Motor_center();
      break;
    case TurnCommand::kCruise:
      control_.Motor_cruise();
      break;
  }
}

void BridgeCamera::Snapshot() {
  control_.snapshot();
}

void BridgeCamera::StartRecording() {
  if (!control_.has_window()) return;
  if (recorder_.joinable()) {
    if (!recorder_done_.load()) return;
    recorder_.join();
  }
  recorder_done_.store(false);
  {
    std::lock_guard<std::mutex> hold(record_lock_);
    record_stop_ = false;
  }
  // The dialog stays open while the recording runs, so it gets a thread of its own.
  recorder_ = std::thread([this] {
    control_.Record_html();
    recorder_done_.store(true);
  });
}

void BridgeCamera::StopRecording() {
  if (!recorder_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(record_lock_);
    record_stop_ = true;
  }
  record_changed_.notify_all();
  recorder_.join();
}

bool BridgeCamera::DriveDialog(WindowHandle dialog) {
  if (GetDialogOwner(dialog) != control_.state().video_window) return false;
  DialogView view;
  if (!GetDialogView(dialog, &view) || view.resource_id != kDialogRecording) {
    CancelDialog(dialog);
    return true;
  }
  // Each camera records into a file of its own (the dialog offers every camera the same one).
  TypeDialogItemText(dialog, kRecordPath, RecordingPath(name_).c_str());
  ClickDialogItem(dialog, kRecordRate10);
  ClickDialogItem(dialog, kRecordStart);
  {
    std::unique_lock<std::mutex> hold(record_lock_);
    record_changed_.wait(hold, [this] { return record_stop_; });
  }
  ClickDialogItem(dialog, kRecordStop);
  ClickDialogItem(dialog, kRecordCancel);
  return true;
}

}  // namespace ovix
