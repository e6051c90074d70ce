#pragma once
#include "platform/wave_out.h"
#include "state/viewer_state.h"

namespace ovix {

// Worker: plays decoded audio slots on the wave-out device with four headers in rotation.
void AudioPlayer(ViewerState& vs);

// The device's completion callback: a played slot becomes "FREE" for the receiver again.
void AudioDoneCallback(WaveOut* device, uint32_t msg, uintptr_t instance, uintptr_t param1,
                       uintptr_t param2);

}  // namespace ovix
