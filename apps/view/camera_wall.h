#pragma once
// The cameras of a wall and their controls: one ViewerHost per camera, either the saved cameras
// of a camera list file (which the user changes from the window, and which remembers how the
// window was left) or cameras given for one run, never saved. It keeps a DesktopWindow's tiles in
// step with them; headless, it only runs the hosts.
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/cameras/camera_list.h"
#include "apps/view/camera_editor.h"
#include "apps/view/wall_camera.h"

namespace ovix {

class COvix;
class DesktopWindow;
class ViewerHost;

class CameraWall : public CameraEditor {
 public:
  // status receives every control's status lines, each after its camera's name when the wall
  // has more than one camera; end_requested as ViewerHost's. Both must outlive the wall.
  CameraWall(std::ostream& status, std::function<bool()> end_requested);
  ~CameraWall() override;
  CameraWall(const CameraWall&) = delete;
  CameraWall& operator=(const CameraWall&) = delete;

  // What is done to every control before its window is made (how it shows and records), now
  // and to the controls of cameras added later.
  void SetControlSetUp(std::function<void(COvix&)> set_up);

  // The saved cameras of the list at path. A broken file: false with why, and the wall stays
  // empty and saves nothing (the file is the user's to mend).
  bool OpenList(const std::string& path, std::string* error);
  // A camera for this run only.
  void AddGiven(const WallCamera& camera);

  // Shows every camera as a tile of window, and keeps the tiles in step from now on; nullptr
  // lets the window go (before it is destroyed).
  void ShowIn(DesktopWindow* window);
  // Headless: creates every control's window (which starts its viewer).
  void ActivateAll();

  size_t size() const { return hosts_.size(); }
  ViewerHost& host(size_t i) { return *hosts_[i]; }
  const std::string& name(size_t i) const { return cameras_[i].name; }
  // The list's wall settings (none for given cameras).
  std::optional<WallSettings> wall_settings() const;
  // Keeps how the wall was left in the list (given cameras: nothing). False with why.
  bool SaveWallSettings(const WallSettings& settings, std::string* error);

  // CameraEditor.
  std::string WhyNotEditable() const override;
  CameraEntry Camera(int tile) const override;
  bool SaveCamera(int tile, const CameraEntry& entry, std::string* error) override;
  bool RemoveCamera(int tile, std::string* error) override;

 private:
  std::unique_ptr<ViewerHost> MakeHost(const WallCamera& camera);
  void Relabel();

  std::ostream& status_;
  std::function<bool()> end_requested_;
  std::unique_ptr<CameraListFile> list_;  // none: the cameras were given
  std::string broken_;                    // why the list file was refused
  std::vector<WallCamera> cameras_;
  std::vector<std::unique_ptr<ViewerHost>> hosts_;
  DesktopWindow* window_ = nullptr;
  std::function<void(COvix&)> set_up_;
};

}  // namespace ovix
