#pragma once
// ovix-bridge: a control per camera, every client served from the camera's one connection. The
// main thread is the controls' window thread: it opens and closes them, runs the commands that
// clients post, and says in the log when a camera's status changes. The HTTP side answers on a
// thread of its own from the feeds.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/bridge/bridge_camera.h"
#include "apps/bridge/bridge_options.h"
#include "apps/bridge/http_server.h"

namespace ovix {

// A camera as the bridge is told of it.
struct BridgeCameraEntry {
  std::string name;
  std::string address;  // the page address its control is embedded with
  bool sound = false;
  bool operator==(const BridgeCameraEntry&) const = default;
};

// The cameras the options name: those on the command line, else the camera list's (entries
// that cannot be used are left out with a line in *skipped). False with why.
bool BridgeCameras(const BridgeOptions& options, std::vector<BridgeCameraEntry>* cameras,
                   std::vector<std::string>* skipped, std::string* error);

class Bridge {
 public:
  using Log = std::function<void(const std::string& line)>;
  Bridge(BridgeOptions options, std::string token_hash, Log log);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Starts listening. False with why.
  bool Listen(std::string* error);
  // Makes the set of cameras what entries says: unchanged ones go on as they are (with their
  // clients), others are closed or opened. On the main thread.
  void SetCameras(const std::vector<BridgeCameraEntry>& entries);
  // Serves the main thread's part until End; Reload asks for the camera list again (each from
  // any thread).
  void Run(const std::function<void()>& reload);
  void End();
  void Reload();

  uint16_t port() const { return server_.port(); }
  // The answer to one request (the HTTP side's handler).
  HttpResponse Answer(const HttpRequest& request);

 private:
  using Command = std::function<void()>;
  std::shared_ptr<BridgeCamera> Find(const std::string& name) const;
  std::vector<std::shared_ptr<BridgeCamera>> Cameras() const;
  void Post(Command command);
  HttpResponse Refuse(const HttpRequest& request, int status, const std::string& why);
  HttpResponse CameraList();
  HttpResponse CameraGet(const HttpRequest& request, const std::shared_ptr<BridgeCamera>& camera,
                         const std::string& what);
  HttpResponse CameraPost(const HttpRequest& request, const std::shared_ptr<BridgeCamera>& camera,
                          const std::string& what);
  bool OverClientBounds(const BridgeCamera& camera) const;

  BridgeOptions options_;
  std::string token_hash_;
  bool token_needed_ = false;
  Log log_;
  HttpServer server_;

  mutable std::mutex cameras_lock_;
  std::vector<std::shared_ptr<BridgeCamera>> cameras_;  // in the list's order
  std::vector<std::shared_ptr<BridgeCamera>> retired_;

  std::mutex commands_lock_;
  std::condition_variable commands_changed_;
  std::deque<Command> commands_;
  bool end_ = false;
  bool reload_ = false;
};

}  // namespace ovix
