#pragma once
#include "state/viewer_state.h"

namespace ovix {

constexpr uint32_t kAudioAnswerSize = 1032;

// Worker: the UDP audio exchange with the camera ("AUDIO" requests, four IMA ADPCM blocks per
// answer) feeding the player's slots and the recorder's mailbox. When the keep-alive gives an
// exchange up (or a send or receive fails) a new exchange begins 2 s later, so the sound comes
// back with the camera. Ends at Stop, at the camera's "STOP", or when the camera has no address
// or no socket can be made at the first start; then queues "STOP" on audio_queue.
void AudioReceiver(ViewerState& vs);

// Decodes one answer into a slot, fills avi_audio_format and offers the blocks to the recorder.
// Exposed for the fuzz target; the answer must hold kAudioAnswerSize bytes.
void DecodeAudioAnswer(ViewerState& vs, const uint8_t* answer, uint8_t* slot);

// The keep-alive's watch and repeat interval; a viewer's hooks.keepalive_interval_ms replaces it
// (tests shorten it to see 150 repeats fast).
constexpr uint32_t kKeepAliveIntervalMs = 400;

// Worker started by the exchange: repeats an unanswered request every 400 ms and gives the
// exchange up after 150 unanswered repeats.
void AudioKeepAlive(ViewerState& vs);

}  // namespace ovix
