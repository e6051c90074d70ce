#pragma once
#include "state/viewer_state.h"

namespace ovix {

// Worker: takes queued command slots (command_queue, 200 ms waits), sends each slot's text on a
// connection of its own, frees the slot and closes the connection. No reply is read; a command
// that cannot be delivered is dropped. Ends at stop_flag and clears command_thread.
void CommandSender(ViewerState& vs);

// Tells the camera to end the stream numbered stream_number. Serialised across every viewer of
// the process by close_lock (sent without it when no viewer runs). Nothing is reported.
void CloseStream(ViewerState& vs);

}  // namespace ovix
