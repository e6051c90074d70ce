#pragma once
// The user's cameras, kept in ${XDG_CONFIG_HOME:-~/.config}/ovix/cameras.toml: per camera where
// it is and how to reach it, and how the wall of ovix-view was last left. The file holds
// passwords, so it is the user's alone (mode 0600), and it is replaced whole, never cut: a file
// the user broke by hand is refused with its line and column and is not written over.
#include <cstdint>
#include <string>
#include <vector>

#include "state/recording_format.h"

namespace ovix {

struct CameraEntry {
  std::string name;  // shown on the tile; unique in the list
  std::string host;
  int32_t port = 80;
  std::string account;
  std::string password;
  bool sound = false;
  int32_t audio_port = 1500;
  std::string camera_id;  // the camera's identifier; also names its settings file
  std::string extra;      // further page-address switches, e.g. "MDPC=y"
  // What its recordings hold: "mjpg" the camera's JPEG pictures, "i420" the shown ones.
  RecordingFormat record_format = RecordingFormat::kCameraJpeg;
  bool operator==(const CameraEntry&) const = default;
};

// How the wall was left: window size in points (0: not known), layout ("" chooses by the number
// of cameras, else "COLUMNSxROWS"), the camera that had the focus.
struct WallSettings {
  int32_t width = 0;
  int32_t height = 0;
  std::string layout;
  std::string focused;
  bool operator==(const WallSettings&) const = default;
};

struct CameraList {
  std::vector<CameraEntry> cameras;
  WallSettings wall;
  bool operator==(const CameraList&) const = default;
};

std::string DefaultCameraListPath();

// Reads the list; a missing file is an empty list. False with "PATH:LINE:COLUMN: what" for a
// file that is not TOML, or "PATH: camera N: what" for an entry that cannot be used.
bool LoadCameraList(const std::string& path, CameraList* list, std::string* error);
// Writes the whole list (mode 0600) through a new file renamed over the old one. False with a
// reason; the old file is then untouched.
bool SaveCameraList(const std::string& path, const CameraList& list, std::string* error);

// The camera list file as a program keeps it: once loading found the file broken, saving is
// refused, so that a hand edit gone wrong is never written over.
class CameraListFile {
 public:
  explicit CameraListFile(std::string path = DefaultCameraListPath()) : path_(std::move(path)) {}
  bool Load(std::string* error);
  bool Save(std::string* error);
  const std::string& path() const { return path_; }
  CameraList& list() { return list_; }
  const CameraList& list() const { return list_; }

 private:
  std::string path_;
  CameraList list_;
  std::string broken_;  // why the file on disk was refused; "" when it may be written
};

// What cannot be used in an entry, in words naming the field; "" when it can. Names must be
// unique within the list (pass the others to check against).
std::string CheckCameraEntry(const CameraEntry& entry, const std::vector<CameraEntry>& others);

// The page address a control is embedded with for this camera, checked by the control's own
// reading of it: when the control would read any field back differently (a host whose name holds
// "Acc", say), the address is refused with the field named. Video is always on.
bool BuildPageAddress(const CameraEntry& entry, std::string* address, std::string* error);

// A camera given on the command line: a page address ("http://...") as it stands, or a bare
// "HOST:PORT" (or "HOST") taken as that camera with video on. False with a reason, also for a
// page address the control refuses.
bool CameraFromArgument(const std::string& argument, CameraEntry* entry, std::string* address,
                        std::string* error);

}  // namespace ovix
