#include "control/viewer_state.h"

#include "link/pointer_queue.h"

namespace ovix {

// A Stop whose workers did not all end leaves the queues alive for them; the last owner of the
// state (the control or a straggling worker) releases them here.
ViewerState::~ViewerState() {
  DestroyQueue(frame_queue);
  DestroyQueue(audio_queue);
  DestroyQueue(command_queue);
}

ProcessViewers& Viewers() {
  static ProcessViewers viewers;
  return viewers;
}

}  // namespace ovix
