#include "audio/audio_player.h"

#include <new>

#include "audio/audio_marks.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "state/worker_wait.h"

namespace ovix {

const char kAudioStopMarker[5] = "STOP";

namespace {

constexpr int kHeaderCount = 4;

// The header's data pointer is the hand-over between the player and the device's thread.
uint8_t* HeaderData(const WaveHeader& h) {
  return __atomic_load_n(&h.data, __ATOMIC_ACQUIRE);
}
void SetHeaderData(WaveHeader& h, uint8_t* data) {
  __atomic_store_n(&h.data, data, __ATOMIC_RELEASE);
}

enum class PopResult { kItem, kEnd };

// Pops the next slot, retrying 200 ms waits; "STOP", the stop flag or a missing queue end it.
// With give_up_on_first_timeout, a time-out before any item ends playback as well.
PopResult PopSlot(ViewerState& vs, uint8_t** slot, bool give_up_on_first_timeout) {
  void* item = nullptr;
  for (;;) {
    const uint16_t r = QueuePop(vs.audio_queue, 200, &item);
    if (r == kQueueTimeout && give_up_on_first_timeout) return PopResult::kEnd;
    if (r == kQueueNone) return PopResult::kEnd;
    if (Stopped(vs)) return PopResult::kEnd;
    if (r != kQueueOk) continue;
    if (item == kAudioStopMarker) return PopResult::kEnd;
    *slot = static_cast<uint8_t*>(item);
    return PopResult::kItem;
  }
}

void FillHeader(WaveHeader& h, uint8_t* slot) {
  h.buffer_length = kAudioSlotSize;
  h.bytes_recorded = 0;
  h.user = 0;
  h.flags = 0;
  h.loops = 1;
  h.next = nullptr;
  h.reserved = 0;
  SetHeaderData(h, slot);
}

// Plays until "STOP", the stop flag or a device failure. Returns true when the sound ended
// naturally ("STOP" from the receiver), so the last buffer may finish playing.
bool Play(ViewerState& vs, WaveHeader* headers) {
  WaveOut* device = nullptr;
  const PcmFormat format = MakePcmFormat(1, 11025, 16);
  if (WaveOutOpen(&device, format, AudioDoneCallback, reinterpret_cast<uintptr_t>(&vs)) != 0) {
    return false;
  }
  vs.wave_out = device;
  bool natural_end = false;
  bool failed = false;
  for (int i = 0; i < kHeaderCount && !failed; ++i) {
    uint8_t* slot = nullptr;
    if (PopSlot(vs, &slot, i == 0) != PopResult::kItem) {
      natural_end = !Stopped(vs);
      failed = true;
      break;
    }
    FillHeader(headers[i], slot);
    if (WaveOutPrepareHeader(device, &headers[i]) != 0 || WaveOutWrite(device, &headers[i]) != 0) {
      failed = true;
    }
  }
  while (!failed && !Stopped(vs)) {
    // Bounded so that a stop is seen even if the device stops reporting.
    if (vs.player_event.load()->Wait(200) != WaitResult::kSignaled) continue;
    for (int i = 0; i < kHeaderCount && !failed; ++i) {
      if (HeaderData(headers[i]) != nullptr) continue;
      uint8_t* slot = nullptr;
      if (PopSlot(vs, &slot, false) != PopResult::kItem) {
        natural_end = !Stopped(vs);
        failed = true;
        break;
      }
      headers[i].buffer_length = kAudioSlotSize;
      SetHeaderData(headers[i], slot);
      if (WaveOutWrite(device, &headers[i]) != 0) failed = true;
    }
  }
  if (natural_end) {
    // The sound has ended: let one more queued buffer finish before the reset drops the rest.
    bool queued = false;
    for (int i = 0; i < kHeaderCount; ++i) queued = queued || HeaderData(headers[i]) != nullptr;
    if (queued) vs.player_event.load()->Wait(3000);
  }
  WaveOutReset(device);
  for (int i = 0; i < kHeaderCount; ++i) {
    if (headers[i].flags & kWhdrPrepared) WaveOutUnprepareHeader(device, &headers[i]);
  }
  WaveOutClose(device);
  vs.wave_out = nullptr;
  return natural_end;
}

}  // namespace

void AudioDoneCallback(WaveOut*, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
  if (msg != kMmWomDone) return;
  auto& vs = *reinterpret_cast<ViewerState*>(instance);
  auto* header = reinterpret_cast<WaveHeader*>(param1);
  uint8_t* slot = HeaderData(*header);
  if (slot != nullptr) {
    slot[4] = 0;
    MarkFree(slot);
  }
  SetHeaderData(*header, nullptr);
  if (Event* e = vs.player_event.load()) e->Set();
}

void AudioPlayer(ViewerState& vs) {
  while (vs.audio_on.load() == 0 && !Stopped(vs)) SleepUnlessStopped(vs, 2000);
  // Wait for two decoded answers. On a fast link the receiver can fill all four slots between
  // two looks and then wait at index 0 for a free one; a full queue (only decoded slots fill
  // it) counts as ready too, or both sides would wait for each other.
  while (vs.audio_slot_index.load() < 2 && QueueCount(vs.audio_queue) < 4 && !Stopped(vs)) {
    Sleep(50);
  }
  if (!Stopped(vs)) {
    vs.player_event.store(CreateEvent(false, false));
    vs.wave_out = nullptr;
    auto* headers = new (std::nothrow) WaveHeader[kHeaderCount]();
    if (headers != nullptr) {
      Play(vs, headers);
      delete[] headers;
    }
    Event* e = vs.player_event.exchange(nullptr);
    delete e;
  }
  CloseThreadHandle(vs.player_thread);
}

// The device is opened with the state's address as its callback instance (Play).
void SetPlayerMuted(const ViewerState& vs, bool muted) {
  WaveOutMuteInstance(reinterpret_cast<uintptr_t>(&vs), muted);
}

bool PlayerMuted(const ViewerState& vs) {
  return WaveOutInstanceMuted(reinterpret_cast<uintptr_t>(&vs));
}

}  // namespace ovix
