// Arbitrary datagrams through the audio receive path: a datagram of any length lands in the
// 1032-byte receive buffer (the rest keeps earlier bytes), then "STOP" or four blocks decoded
// into a slot and offered to the recorder.
#include <cstdint>
#include <cstring>
#include <memory>

#include "audio/audio_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto vs = std::make_shared<ovix::ViewerState>();
  static uint8_t buffer[ovix::kAudioAnswerSize];
  const size_t n = size < sizeof buffer ? size : sizeof buffer;
  std::memcpy(buffer, data, n);
  if (std::memcmp(buffer, "STOP", 5) == 0) return 0;
  vs->recorder.recorder_audio_box.full.store(0);
  ovix::DecodeAudioAnswer(*vs, buffer, vs->audio_slots[size % ovix::kAudioSlotCount]);
  return 0;
}
