#include "state/viewer_state.h"

#include "framework/menu.h"
#include "platform/picture.h"
#include "state/pointer_queue.h"

namespace ovix {

// A Stop whose workers did not all end leaves the queues alive for them, and a Stop with both
// switches off sets the menu up again; the last owner of the state releases what is left.
ViewerState::~ViewerState() {
  DestroyQueue(frame_queue);
  DestroyQueue(audio_queue);
  DestroyQueue(command_queue);
  DestroyMenu(menu_handle);
  ReleasePicture(background_picture);
}

}  // namespace ovix
