#pragma once
#include "control/viewer_state.h"

namespace ovix {

// Worker: sends queued camera commands, one connection each.
void CommandSender(ViewerState& vs);

}  // namespace ovix
