#include "link/command_sender.h"

namespace ovix {

void CommandSender(ViewerState& vs) {
  // Not built yet: waits for the stop like every worker, then clears its handle.
  while (vs.stop_flag.load() == 0) Sleep(20);
  CloseThreadHandle(vs.command_thread);
}

}  // namespace ovix
