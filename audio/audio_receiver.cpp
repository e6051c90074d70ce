#include "audio/audio_receiver.h"

namespace ovix {

void AudioReceiver(ViewerState& vs) {
  // Not built yet: waits for the stop like every worker, then clears its handle.
  while (vs.stop_flag.load() == 0) Sleep(20);
  CloseThreadHandle(vs.audio_thread);
}

}  // namespace ovix
