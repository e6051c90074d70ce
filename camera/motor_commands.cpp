#include "camera/motor_commands.h"

#include <cstdio>

#include "link/camera_connection.h"

namespace ovix {

void SendMotorCommand(ViewerState& vs, int number) {
  static constexpr const char* kCommands[] = {"Motor-up",    "Motor-down",   "Motor-left",
                                              "Motor-right", "Motor-center", "Motor-cruise"};
  if (number < 0 || number >= static_cast<int>(std::size(kCommands))) return;
  Socket s = kInvalidSocket;
  if (ConnectCamera(vs, &s) == kLinkConnected) {
    char path[32];
    std::snprintf(path, sizeof path, "%s", kCommands[number]);
    // The reply is not interpreted.
    char* reply = nullptr;
    CameraGet(vs, s, path, &reply);
    FreeReply(reply);
  }
  if (s != kInvalidSocket) CloseSocket(s);
}

}  // namespace ovix
