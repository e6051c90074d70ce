#pragma once
#include "platform/wave_out.h"
#include "state/viewer_state.h"

namespace ovix {

// Worker: plays decoded audio slots on the wave-out device with four headers in rotation.
void AudioPlayer(ViewerState& vs);

// The device's completion callback: a played slot becomes "FREE" for the receiver again.
void AudioDoneCallback(WaveOut* device, uint32_t msg, uintptr_t instance, uintptr_t param1,
                       uintptr_t param2);

// Whether the viewer's sound is heard: a muted viewer's player runs exactly as before, on a device
// that plays silence (the host chooses which of several viewers is heard). Kept across Start and
// Stop; a new device of the viewer starts muted.
void SetPlayerMuted(const ViewerState& vs, bool muted);
bool PlayerMuted(const ViewerState& vs);

}  // namespace ovix
