#include "link/stream_receiver.h"

namespace ovix {

void StreamReceiver(ViewerState& vs) {
  // Not built yet: waits for the stop like every worker, then clears its handle.
  while (vs.stop_flag.load() == 0) Sleep(20);
  CloseThreadHandle(vs.receiver_thread);
}

}  // namespace ovix
