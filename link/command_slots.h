#pragma once
// The producer side of the ten command slots: a command is written into a slot the producer has
// claimed and the slot is queued for the command sender, which sends it on a connection of its own
// and frees the slot.
#include "state/viewer_state.h"

namespace ovix {

// Claims the lowest free slot (one atomic test-and-set of its busy byte, so producers on several
// threads never share a slot), writes the command with the credential and the closing empty line
// into it and queues it. Returns the slot's number 1..10, or 0 when the command was dropped (no
// free slot, a control character in the command or the credential, or the queue refused it; the
// slot is then free again). Never waits.
int QueueCommand(ViewerState& vs, const char* command);

}  // namespace ovix
