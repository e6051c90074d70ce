#pragma once
// What the wall's window asks of whoever keeps its cameras when the user adds, edits or removes
// one: the keeper changes the camera list (and saves it) and the window's tiles with it.
#include <string>

#include "apps/cameras/camera_list.h"

namespace ovix {

class CameraEditor {
 public:
  virtual ~CameraEditor() = default;
  // Why the cameras cannot be changed from the window ("" when they can): cameras given on the
  // command line, or a camera list file that was refused.
  virtual std::string WhyNotEditable() const = 0;
  // The entry behind tile i.
  virtual CameraEntry Camera(int tile) const = 0;
  // Adds a camera (tile -1, as the last tile) or replaces tile's, saving the list first; the
  // tiles follow. False with the reason in words, and nothing changed.
  virtual bool SaveCamera(int tile, const CameraEntry& entry, std::string* error) = 0;
  // Removes tile's camera, likewise.
  virtual bool RemoveCamera(int tile, std::string* error) = 0;
};

}  // namespace ovix
