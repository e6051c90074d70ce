#include "apps/bridge/bridge.h"

#include <chrono>

#include "apps/cameras/camera_list.h"
#include "framework/dialog.h"

namespace ovix {

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(200);

// NAME=ADDRESS names a camera given on the command line; the name is what comes before an "="
// that stands before any ":" or "/".
bool SplitName(const std::string& argument, std::string* name, std::string* address) {
  const size_t eq = argument.find('=');
  if (eq == std::string::npos || eq == 0 || argument.find_first_of(":/") < eq) return false;
  *name = argument.substr(0, eq);
  *address = argument.substr(eq + 1);
  return true;
}

bool HasSound(const std::string& address) {
  return address.find("Audio=y") != std::string::npos ||
         address.find("audio=y") != std::string::npos;
}

}  // namespace

bool BridgeCameras(const BridgeOptions& options, std::vector<BridgeCameraEntry>* cameras,
                   std::vector<std::string>* skipped, std::string* error) {
  cameras->clear();
  if (!options.cameras.empty()) {
    for (const std::string& argument : options.cameras) {
      std::string name, given = argument;
      const bool named = SplitName(argument, &name, &given);
      CameraEntry entry;
      BridgeCameraEntry camera;
      if (!CameraFromArgument(given, &entry, &camera.address, error)) return false;
      camera.name = named ? name : entry.name;
      camera.sound = HasSound(camera.address);
      for (const BridgeCameraEntry& other : *cameras) {
        if (other.name == camera.name) {
          *error = "two cameras are named \"" + camera.name + "\"";
          return false;
        }
      }
      cameras->push_back(camera);
    }
    return true;
  }
  const std::string path =
      options.camera_list.empty() ? DefaultCameraListPath() : options.camera_list;
  CameraList list;
  if (!LoadCameraList(path, &list, error)) return false;
  for (const CameraEntry& entry : list.cameras) {
    BridgeCameraEntry camera;
    std::string why;
    if (!BuildPageAddress(entry, &camera.address, &why)) {
      skipped->push_back(path + ": camera \"" + entry.name + "\" left out: " + why);
      continue;
    }
    camera.name = entry.name;
    camera.sound = entry.sound;
    cameras->push_back(camera);
  }
  return true;
}

Bridge::Bridge(BridgeOptions options, std::string token_hash, Log log)
    : options_(std::move(options)), token_hash_(std::move(token_hash)), log_(std::move(log)) {
  token_needed_ = options_.require_token || !IsLoopbackAddress(options_.listen_address);
}

Bridge::~Bridge() {
  server_.Stop();
  SetCameras({});
}

bool Bridge::Listen(std::string* error) {
  if (token_needed_ && token_hash_.empty()) {
    *error = (options_.require_token
                  ? std::string("--require-token")
                  : "listening on " + options_.listen_address + ", off the loopback net,") +
             " needs a token: set one with ovix-bridge --set-token";
    return false;
  }
  HttpLimits limits;
  limits.connections = options_.connections;
  // From other machines one address may not take every connection.
  if (!IsLoopbackAddress(options_.listen_address)) limits.connections_per_client = 64;
  if (!server_.Start(
          options_.listen_address, options_.port, limits,
          [this](const HttpRequest& r) { return Answer(r); }, log_, error)) {
    return false;
  }
  log_("listening on http://" + options_.listen_address + ":" + std::to_string(server_.port()) +
       "/" + (token_needed_ ? " (token required)" : ""));
  return true;
}

void Bridge::SetCameras(const std::vector<BridgeCameraEntry>& entries) {
  std::vector<std::shared_ptr<BridgeCamera>> kept, gone;
  {
    std::lock_guard<std::mutex> hold(cameras_lock_);
    for (const auto& camera : cameras_) {
      bool stays = false;
      for (const BridgeCameraEntry& s : entries) {
        stays = stays || (s.name == camera->name() && s.address == camera->address() &&
                          s.sound == camera->sound());
      }
      (stays ? kept : gone).push_back(camera);
    }
  }
  for (const auto& camera : gone) {
    camera->Close();
    log_(camera->name() + ": removed");
  }
  std::vector<std::shared_ptr<BridgeCamera>> next;
  for (const BridgeCameraEntry& s : entries) {
    std::shared_ptr<BridgeCamera> found;
    for (const auto& camera : kept) {
      if (camera->name() == s.name) found = camera;
    }
    if (found == nullptr) {
      found = std::make_shared<BridgeCamera>(s.name, s.address, s.sound);
      found->Open();
      log_(s.name + ": added, " + s.address);
    }
    next.push_back(found);
  }
  std::lock_guard<std::mutex> hold(cameras_lock_);
  cameras_ = std::move(next);
  // A worker that outlived its control's stop may still hand a picture to the feed: the closed
  // cameras (and their feeds) are kept for the bridge's life.
  retired_.insert(retired_.end(), gone.begin(), gone.end());
}

void Bridge::Run(const std::function<void()>& reload) {
  // The recording dialog a camera's thread opens is driven by that camera.
  ScopedDialogRunner runner([this](WindowHandle dialog) {
    for (const auto& camera : Cameras()) {
      if (camera->DriveDialog(dialog)) return;
    }
    CancelDialog(dialog);
  });
  for (;;) {
    std::deque<Command> commands;
    bool reload_now = false;
    {
      std::unique_lock<std::mutex> hold(commands_lock_);
      commands_changed_.wait_for(hold, kPollPeriod,
                                 [this] { return end_ || reload_ || !commands_.empty(); });
      if (end_) break;
      commands.swap(commands_);
      reload_now = reload_;
      reload_ = false;
    }
    for (Command& c : commands) c();
    if (reload_now) reload();
    for (const auto& camera : Cameras()) {
      std::string words;
      if (camera->Poll(&words)) log_(camera->name() + ": " + words);
      // Waiting picture requests look at their deadline.
      camera->feed()->WakeWaiters();
    }
  }
  log_("ending");
  server_.Stop();
  SetCameras({});
}

void Bridge::End() {
  std::lock_guard<std::mutex> hold(commands_lock_);
  end_ = true;
  commands_changed_.notify_all();
}

void Bridge::Reload() {
  std::lock_guard<std::mutex> hold(commands_lock_);
  reload_ = true;
  commands_changed_.notify_all();
}

void Bridge::Post(Command command) {
  std::lock_guard<std::mutex> hold(commands_lock_);
  commands_.push_back(std::move(command));
  commands_changed_.notify_all();
}

std::shared_ptr<BridgeCamera> Bridge::Find(const std::string& name) const {
  std::lock_guard<std::mutex> hold(cameras_lock_);
  for (const auto& camera : cameras_) {
    if (camera->name() == name) return camera;
  }
  return nullptr;
}

std::vector<std::shared_ptr<BridgeCamera>> Bridge::Cameras() const {
  std::lock_guard<std::mutex> hold(cameras_lock_);
  return cameras_;
}

}  // namespace ovix
