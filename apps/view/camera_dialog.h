#pragma once
// The wall's own dialog for one camera, drawn with Dear ImGui: name, host, port, account,
// password (shown as dots), sound and its port, and under "More" the camera identifier and further
// switches. "Try" connects to the camera once on a worker thread (the window keeps drawing) and
// says in words what happened. Call Draw inside an ImGui frame.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apps/cameras/camera_list.h"
#include "apps/view/wall_layout.h"
#include "framework/window.h"

namespace ovix {

class CameraProbe;

class CameraDialog {
 public:
  CameraDialog();
  // Cancels a Try in progress and waits for it.
  ~CameraDialog();
  CameraDialog(const CameraDialog&) = delete;
  CameraDialog& operator=(const CameraDialog&) = delete;

  // Opens the form with entry's fields; tile -1 adds a camera, else tile's camera is edited.
  void Open(int tile, const CameraEntry& entry);
  void Close();
  bool is_open() const { return open_; }
  int tile() const { return tile_; }

  enum class Action { kNone, kSave, kCancel };
  // Draws the form centred over `over`, inside a window of this size (scrollable when the window
  // is smaller). kSave gives the entry as typed in *entry; the form stays open until Close, so a
  // refusal can be shown in it (SetError).
  Action Draw(const Box& over, float window_width, float window_height, CameraEntry* entry);
  void SetError(const std::string& error) { error_ = error; }
  const std::string& error() const { return error_; }
  // What the last Try said ("" none yet; "Trying..." while it runs).
  std::string try_words() const;
  bool trying() const;
  // Where an item was drawn last (window points): "name", "host", "port", "account", "password",
  // "sound", "audio_port", "more", "camera_id", "extra", "try", "save", "cancel".
  bool ItemRect(const std::string& item, Rect* out) const;

  // How long Try waits for the first picture.
  static constexpr uint32_t kTryLimitMs = 4000;

 private:
  CameraEntry Typed() const;
  void StartTry();
  void JoinTry();
  void Remember(const std::string& item);

  bool open_ = false;
  int tile_ = -1;
  bool more_ = false;
  char name_[72] = {}, host_[132] = {}, port_[8] = {}, account_[20] = {}, password_[20] = {},
       audio_port_[8] = {}, camera_id_[20] = {}, extra_[256] = {};
  bool sound_ = false;
  // Not on the form: kept as the list has it when a camera is edited.
  RecordingFormat record_format_ = RecordingFormat::kCameraJpeg;
  float wanted_height_ = 330;  // what the form needed when last drawn
  std::string error_;
  std::map<std::string, Rect> rects_;

  mutable std::mutex try_mu_;
  std::string try_words_;
  bool trying_ = false;
  std::unique_ptr<CameraProbe> probe_;
  std::thread try_thread_;
};

}  // namespace ovix
