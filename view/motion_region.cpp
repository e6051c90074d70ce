/*
 * Formats the camera's motion-detection commands and queues the region command after scaling the
 * selection to the shown picture. SendRegionCommand reads the width of the shown slot, skips
 * narrow pictures and halves the corners of wide field pictures.
 */
#include "view/motion_region.h"

#include <cstdio>

#include "link/command_slots.h"

namespace ovix {

int FormatRegionCommand(char* out, size_t size, int32_t region, int32_t sensitivity, int32_t x1,
                        int32_t y1, int32_t x2, int32_t y2) {
  // Each %04d pads to at least four digits, so wider or negative values lengthen the command.
  return std::snprintf(out, size, "vz483-md %04d %04d %04d %04d %04d %04d ", region, sensitivity,
                       x1, y1, x2, y2);
}

int FormatSensitivityCommand(char* out, size_t size, int32_t region1, int32_t region2) {
  return std::snprintf(out, size, "vz483-md-sensitivity%02d%02d ", region1, region2);
}

void SendRegionCommand(ViewerState& vs, int32_t region, int32_t sensitivity, int32_t left,
                       int32_t top, int32_t right, int32_t bottom) {
  const int32_t width = vs.pictures[vs.shown_picture.load() % 2].bitmap_info.width.load();
  if (width <= 160) return;
  // Example: a 640-wide field picture with corners (100,50)-(301,200) sends 50, 25, 150, 100.
  if (vs.picture_format.load() == 8 && width > 320) {
    left /= 2;
    top /= 2;
    right /= 2;
    bottom /= 2;
  }
  char command[kCommandTextSize];
  FormatRegionCommand(command, sizeof command, region, sensitivity, left, top, right, bottom);
  QueueCommand(vs, command);
}

}  // namespace ovix
