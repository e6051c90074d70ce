#pragma once
// The cameras ovix-view shows in one run: given on its command line (several page addresses or
// host:port), simulated (--demo N), or the user's saved ones.
#include <optional>
#include <string>
#include <vector>

#include "state/recording_format.h"

namespace ovix {

struct WallCamera {
  std::string name;                    // on its tile and before its status lines
  std::optional<std::string> address;  // the page address its control is embedded with; none:
                                       // no page address (a script sets the control up)
  RecordingFormat record_format = RecordingFormat::kCameraJpeg;  // what its recordings hold
};

// The command line's addresses as cameras: a page address as given, a bare HOST:PORT (or HOST)
// as that camera with video on. False with the argument and what is wrong with it.
bool CamerasFromArguments(const std::vector<std::string>& arguments,
                          std::vector<WallCamera>* cameras, std::string* error);

// The saved cameras of the camera list at path. False with why for a broken file; an entry the
// control would read wrongly is left out, with a line in *skipped.
bool SavedCameras(const std::string& path, std::vector<WallCamera>* cameras,
                  std::vector<std::string>* skipped, std::string* error);

}  // namespace ovix
