/*
 * Builds the list of cameras a wall shows, either from command-line arguments or from a saved
 * camera list. Parsing and address building are left to the camera-list code.
 */
#include "apps/view/wall_camera.h"

#include "apps/cameras/camera_list.h"

namespace ovix {

bool CamerasFromArguments(const std::vector<std::string>& arguments,
                          std::vector<WallCamera>* cameras, std::string* error) {
  for (const std::string& argument : arguments) {
    CameraEntry entry;
    std::string address;
    // The first bad argument stops the loop with false, but cameras appended before it stay in
    // *cameras, each with the default recording format.
    if (!CameraFromArgument(argument, &entry, &address, error)) return false;
    cameras->push_back(WallCamera{entry.name, address});
  }
  return true;
}

bool SavedCameras(const std::string& path, std::vector<WallCamera>* cameras,
                  std::vector<std::string>* skipped, std::string* error) {
  CameraList list;
  if (!LoadCameraList(path, &list, error)) return false;
  for (const CameraEntry& entry : list.cameras) {
    std::string address, why;
    if (BuildPageAddress(entry, &address, &why)) {
      cameras->push_back(WallCamera{entry.name, address, entry.record_format});
    } else {
      // An entry with no usable page address is reported and skipped, and the call still returns
      // true even if every entry is skipped.
      skipped->push_back("camera \"" + entry.name + "\" left out: " + why);
    }
  }
  return true;
}

}  // namespace ovix
