#pragma once
// One camera command on a connection of its own, from the window thread: connect, send, read the
// first block of the reply, close.
#include "state/viewer_state.h"

namespace ovix {

// Sends "cgi-bin/<path>" to host:port. Returns 1000 when no connection was made, else the result
// of CameraGet (0, 2 or 1000). With reply given, *reply receives the reply (free it with
// FreeReply) or stays as the caller set it; without, a reply is freed unread.
int CameraRequest(ViewerState& vs, const char* path, char** reply = nullptr);

}  // namespace ovix
