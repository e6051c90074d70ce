/*
 * Keeps the wall's cameras: one ViewerHost and one WallCamera per tile, at the same index in
 * hosts_ and cameras_, and, when they came from a list file, that file in list_. OpenList or
 * AddGiven fill the tiles, ShowIn hands them to a window and makes the wall its camera editor, and
 * ActivateAll starts the hosts. SaveCamera and RemoveCamera change the list and save it first.
 * Only after a successful save do they replace hosts and tiles; a failed save puts the list back
 * as it was.
 */
#include "apps/view/camera_wall.h"

#include <ostream>

#include "apps/view/desktop_host.h"
#include "apps/view/viewer_host.h"

namespace ovix {

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

CameraWall::CameraWall(std::ostream& status, std::function<bool()> end_requested)
    : status_(status), end_requested_(std::move(end_requested)) {}

CameraWall::~CameraWall() {
  // Unhooks the wall as the window's editor before the hosts go away with the wall.
  ShowIn(nullptr);
}

std::unique_ptr<ViewerHost> CameraWall::MakeHost(const WallCamera& camera) {
  auto host = std::make_unique<ViewerHost>(status_, end_requested_);
  host->Embed(camera.address);
  host->control().SetRecordingFormat(camera.record_format);
  // Hosts made after SetControlSetUp get the set-up too, including those made by edits.
  if (set_up_) set_up_(host->control());
  return host;
}

void CameraWall::SetControlSetUp(std::function<void(COvix&)> set_up) {
  set_up_ = std::move(set_up);
  // Hosts that already exist get the new set-up at once.
  for (auto& host : hosts_) set_up_(host->control());
}

void CameraWall::Relabel() {
  // One camera speaks as ovix-view always did; several say whose line it is.
  for (size_t i = 0; i < hosts_.size(); ++i) {
    hosts_[i]->SetLabel(hosts_.size() > 1 ? cameras_[i].name + ": " : "");
  }
}

bool CameraWall::OpenList(const std::string& path, std::string* error) {
  list_ = std::make_unique<CameraListFile>(path);
  // list_ is kept even when loading fails. broken_ then holds the reason, and WhyNotEditable and
  // the wall settings use it to refuse changes.
  if (!list_->Load(&broken_)) return Fail(error, broken_);
  for (const CameraEntry& entry : list_->list().cameras) {
    WallCamera camera{entry.name, "", entry.record_format};
    std::string address, why;
    // An entry without a usable address still gets a tile and a host, with an empty address, so
    // tile indexes keep matching the list.
    if (BuildPageAddress(entry, &address, &why)) {
      camera.address = address;
    } else {
      // An entry the control would read wrongly (a hand edit) gets a tile but no camera.
      status_ << "ovix-view: camera \"" << entry.name << "\" not started: " << why << std::endl;
    }
    cameras_.push_back(camera);
    hosts_.push_back(MakeHost(camera));
  }
  Relabel();
  return true;
}

void CameraWall::AddGiven(const WallCamera& camera) {
  cameras_.push_back(camera);
  hosts_.push_back(MakeHost(camera));
  Relabel();
}

void CameraWall::ShowIn(DesktopWindow* window) {
  // The previous window stops calling the wall before a new one, or none, is taken.
  if (window_ != nullptr) window_->SetCameraEditor(nullptr);
  window_ = window;
  if (window == nullptr) return;
  for (size_t i = 0; i < hosts_.size(); ++i) {
    window->AddTile(hosts_[i]->control(), hosts_[i]->dispatch(), cameras_[i].name, hosts_[i].get());
  }
  window->SetCameraEditor(this);
}

void CameraWall::ActivateAll() {
  for (auto& host : hosts_) host->Activate();
}

std::optional<WallSettings> CameraWall::wall_settings() const {
  if (list_ == nullptr || !broken_.empty()) return std::nullopt;
  return list_->list().wall;
}

bool CameraWall::SaveWallSettings(const WallSettings& settings, std::string* error) {
  // Settings equal to the saved ones need no write and count as saved.
  if (list_ == nullptr || !broken_.empty() || list_->list().wall == settings) return true;
  const WallSettings before = list_->list().wall;
  list_->list().wall = settings;
  if (list_->Save(error)) return true;
  list_->list().wall = before;
  return false;
}

std::string CameraWall::WhyNotEditable() const {
  if (list_ == nullptr) return "These cameras were given on the command line; they are not saved.";
  if (!broken_.empty()) return "The camera list cannot be changed: " + broken_;
  return "";
}

CameraEntry CameraWall::Camera(int tile) const {
  if (list_ == nullptr || tile < 0 || tile >= static_cast<int>(list_->list().cameras.size())) {
    return CameraEntry{};
  }
  return list_->list().cameras[tile];
}

bool CameraWall::SaveCamera(int tile, const CameraEntry& entry, std::string* error) {
  if (const std::string why = WhyNotEditable(); !why.empty()) return Fail(error, why);
  std::vector<CameraEntry>& cameras = list_->list().cameras;
  const int n = static_cast<int>(cameras.size());
  // Tile -1 adds, and n or beyond is refused. Negative tiles other than -1 are treated as adding.
  if (tile >= n) return Fail(error, "that camera is gone");
  // Checked against the other cameras' names, and as the control will read its address.
  std::vector<CameraEntry> others = cameras;
  // The edited entry is left out, so keeping its own name does not clash with itself.
  if (tile >= 0) others.erase(others.begin() + tile);
  if (const std::string why = CheckCameraEntry(entry, others); !why.empty()) {
    return Fail(error, why);
  }
  WallCamera camera{entry.name, "", entry.record_format};
  std::string address;
  // BuildPageAddress writes its reason into error itself. Nothing has been changed yet at this
  // point.
  if (!BuildPageAddress(entry, &address, error)) return false;
  camera.address = address;
  const std::vector<CameraEntry> before = cameras;
  if (tile < 0) {
    cameras.push_back(entry);
  } else {
    cameras[tile] = entry;
  }
  // The focused camera keeps its name in the wall settings when it is renamed.
  const WallSettings wall_before = list_->list().wall;
  if (tile >= 0 && list_->list().wall.focused == before[tile].name) {
    list_->list().wall.focused = entry.name;
  }
  if (!list_->Save(error)) {
    cameras = before;
    list_->list().wall = wall_before;
    return false;
  }
  // A new camera takes index n, the last tile.
  const int at = tile < 0 ? n : tile;
  if (tile >= 0) {
    // An edited camera gets a new control: the old one stops (saving its settings) first.
    if (window_ != nullptr) window_->RemoveTile(tile);
    hosts_[tile]->Close();
    hosts_[tile] = MakeHost(camera);
    cameras_[tile] = camera;
  } else {
    hosts_.push_back(MakeHost(camera));
    cameras_.push_back(camera);
  }
  Relabel();
  if (window_ != nullptr) {
    window_->AddTile(hosts_[at]->control(), hosts_[at]->dispatch(), camera.name, hosts_[at].get(),
                     at);
  }
  return true;
}

bool CameraWall::RemoveCamera(int tile, std::string* error) {
  if (const std::string why = WhyNotEditable(); !why.empty()) return Fail(error, why);
  std::vector<CameraEntry>& cameras = list_->list().cameras;
  if (tile < 0 || tile >= static_cast<int>(cameras.size()))
    return Fail(error, "that camera is gone");
  const std::vector<CameraEntry> before = cameras;
  cameras.erase(cameras.begin() + tile);
  if (!list_->Save(error)) {
    cameras = before;
    return false;
  }
  // Same order as an edit: the tile leaves the window, then the host closes, then both vectors
  // shrink so later tiles shift down together.
  if (window_ != nullptr) window_->RemoveTile(tile);
  hosts_[tile]->Close();
  hosts_.erase(hosts_.begin() + tile);
  cameras_.erase(cameras_.begin() + tile);
  Relabel();
  return true;
}

}  // namespace ovix
