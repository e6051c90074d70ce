/*
 * Maps a motor command number to its camera path and sends it as one request.
 */
#include "camera/motor_commands.h"

#include <iterator>

#include "camera/camera_request.h"

namespace ovix {

void SendMotorCommand(ViewerState& vs, int number) {
  static constexpr const char* kCommands[] = {"Motor-up",    "Motor-down",   "Motor-left",
                                              "Motor-right", "Motor-center", "Motor-cruise"};
  // A number outside 0..5, such as -1 or 6, returns without any request.
  if (number < 0 || number >= static_cast<int>(std::size(kCommands))) return;
  // The reply is not interpreted.
  CameraRequest(vs, kCommands[number]);
}

}  // namespace ovix
