#include "audio/audio_player.h"

namespace ovix {

void AudioPlayer(ViewerState& vs) {
  // Not built yet: waits for the stop like every worker, then clears its handle.
  while (vs.stop_flag.load() == 0) Sleep(20);
  CloseThreadHandle(vs.player_thread);
}

}  // namespace ovix
