#pragma once
// The camera's target luminance: one request each, on a connection of its own, blocking the
// calling (window) thread until the camera answers or the reply wait ends.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

// Reads the number after "vga=" in a reply: blanks after the "=" are skipped, then the run of
// decimal digits is taken modulo 256. Without a digit *out keeps its value; a reply without
// "vga=" sets *out to 0.
void ParseTargetYReply(const char* reply, uint8_t* out);

// Asks for the current target luminance, or with camera_default for the camera's default, and
// parses the reply into *out. 2 when a reply arrived, 1000 when none did (no connection, nothing
// sent, or no answer); *out is unchanged then.
int GetTargetY(ViewerState& vs, uint8_t* out, bool camera_default);

// "setTargetY.cgi?y=<luminance>" (limited to 0..255); the reply is not used. The request's result.
int SetTargetY(ViewerState& vs, int luminance);

// "setTargetY.cgi?y=reset": the camera goes back to its default. The request's result.
int ResetTargetY(ViewerState& vs);

}  // namespace ovix
