/*
 * Runs one camera request on its own connection, hands the reply to the caller or frees it, and
 * closes the socket.
 */
#include "camera/camera_request.h"

#include "link/camera_connection.h"

namespace ovix {

int CameraRequest(ViewerState& vs, const char* path, char** reply) {
  Socket s = kInvalidSocket;
  int result = ConnectCamera(vs, &s);
  if (result == kLinkConnected) {
    char* received = nullptr;
    result = CameraGet(vs, s, path, &received);
    if (reply != nullptr && received != nullptr) {
      *reply = received;
    } else {
      FreeReply(received);
    }
  }
  // Closes any socket ConnectCamera handed back, whether or not it reported a connection.
  if (s != kInvalidSocket) CloseSocket(s);
  return result;
}

}  // namespace ovix
