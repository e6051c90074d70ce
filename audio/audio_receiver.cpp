#include "audio/audio_receiver.h"

#include <cstring>

#include "audio/audio_marks.h"
#include "audio/ima_adpcm.h"
#include "media/byte_order.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "state/worker_wait.h"

namespace ovix {

namespace {

constexpr char kAudioRequest[5] = {'A', 'U', 'D', 'I', 'O'};
// A pending receive sleeps in the kernel until a datagram or Stop; it also looks this often
// whether the keep-alive gave the exchange up or the stop flag was set without the wake-up.
constexpr uint32_t kReceiveSliceUs = 500000;

// Pause before a new exchange when the camera fell silent or the network failed.
constexpr uint32_t kExchangeRestartPauseMs = 2000;

// How an exchange ended: for good (Stop, the camera's "STOP", nothing to talk to at the first
// start), or with the camera lost (it stopped answering, or a send or receive failed), when a new
// exchange begins.
enum class ExchangeEnd { kForGood, kCameraLost };

bool ResolvePeer(ViewerState& vs, SocketAddress* peer) {
  char host[129];
  vs.host.Read(host, sizeof host);
  uint32_t addr = 0;
  if (!ParseDottedAddress(host, &addr) &&
      !LookupHost(host, &addr, nullptr, 0, kLookupTimeoutMs, &vs.stop_waker)) {
    return false;
  }
  peer->family = 2;
  peer->addr_be = addr;
  peer->port_be = HostToNet16(static_cast<uint16_t>(vs.audio_port.load()));
  return true;
}

// One answer of the camera into buffer; false when the receive failed, the keep-alive gave the
// exchange up (it withdraws audio_socket) or the viewer stops. Only datagrams from the camera's
// address count (it may answer from another port): anything else is dropped unseen, so nobody
// else can end the sound with a "STOP" or steer the next requests.
bool ReceiveAnswer(ViewerState& vs, Socket s, uint32_t camera_addr_be, uint8_t* buffer,
                   SocketAddress* from) {
  uint8_t incoming[kAudioAnswerSize];
  for (;;) {
    if (Stopped(vs) || vs.audio_socket.load() != s) return false;
    const int ready = WaitReadableOrWoken(s, &vs.stop_waker, kReceiveSliceUs);
    if (ready < 0) return false;
    if (ready != 1) continue;
    const int n = ReceiveFrom(s, incoming, sizeof incoming, from);
    if (n < 0) return false;
    if (from->addr_be != camera_addr_be) continue;
    // A shorter answer leaves the bytes of earlier ones beyond its end, as it always did.
    std::memcpy(buffer, incoming, static_cast<size_t>(n));
    return true;
  }
}

bool WaitForFreeSlot(ViewerState& vs, uint8_t* slot) {
  // Also ends on the stop flag: a player that ended early would never free a slot.
  while (!IsFree(slot)) {
    if (Stopped(vs)) return false;
    Sleep(180);
  }
  return !Stopped(vs);
}

ExchangeEnd RunCycles(ViewerState& vs, Socket s, SocketAddress peer) {
  uint8_t buffer[kAudioAnswerSize] = {};
  const uint32_t camera_addr_be = peer.addr_be;
  uint32_t cycle_start = GetTickCount();
  uint32_t cycle_end = cycle_start;
  vs.audio_pending.store(0);
  while (!Stopped(vs)) {
    if (vs.audio_on.load() == 0) {
      SleepUnlessStopped(vs, 2000);
      continue;
    }
    const uint32_t d = cycle_end - cycle_start;
    if (d != 0 && d < 100) Sleep(100 - d);
    cycle_start = GetTickCount();
    if (SendTo(s, kAudioRequest, sizeof kAudioRequest, peer) < 0) return ExchangeEnd::kCameraLost;
    InterlockedIncrement(vs.audio_pending);
    SocketAddress from;
    const bool got = ReceiveAnswer(vs, s, camera_addr_be, buffer, &from);
    InterlockedDecrement(vs.audio_pending);
    if (!got) return ExchangeEnd::kCameraLost;
    peer = from;  // later requests go to the port the camera answered from
    if (Semaphore* arrived = vs.audio_arrived.load()) arrived->Release();
    if (std::memcmp(buffer, "STOP", 5) == 0) {
      QueuePush(vs.audio_queue, const_cast<char*>(kAudioStopMarker));
      return ExchangeEnd::kForGood;
    }
    if (vs.audio_slot_index.load() == 4) vs.audio_slot_index.store(0);
    uint8_t* slot = vs.audio_slots[vs.audio_slot_index.load()];
    if (!WaitForFreeSlot(vs, slot)) break;
    DecodeAudioAnswer(vs, buffer, slot);
    if (const MediaTap& tap = vs.hooks.tap; tap.sound != nullptr) {
      tap.sound(tap.context, slot, kAudioSlotSize);
    }
    QueuePush(vs.audio_queue, slot);
    InterlockedIncrement(vs.audio_slot_index);
    cycle_end = GetTickCount();
  }
  return ExchangeEnd::kForGood;
}

// One exchange: its socket, the camera's address, the keep-alive and the cycles. The first
// exchange without a socket or an address ends the sound; a later one counts the camera as
// still lost.
ExchangeEnd RunExchange(ViewerState& vs, bool first) {
  vs.audio_arrived.store(nullptr);
  Socket s = UdpSocket();
  SocketAddress peer;
  ExchangeEnd end = first ? ExchangeEnd::kForGood : ExchangeEnd::kCameraLost;
  if (s != kInvalidSocket && ResolvePeer(vs, &peer)) {
    vs.audio_arrived.store(CreateSemaphore(0, 1));
    vs.keepalive_stop.store(0);
    vs.audio_peer = peer;
    vs.audio_socket.store(s);
    std::shared_ptr<ViewerState> self = vs.shared_from_this();
    StartThreadInto(
        vs.keepalive_thread, [self] { AudioKeepAlive(*self); }, "ovix-keepalive");
    if (!Stopped(vs)) end = RunCycles(vs, s, peer);
    // Exchange end: wake the keep-alive and wait for it.
    vs.keepalive_stop.store(1);
    if (Semaphore* arrived = vs.audio_arrived.load()) arrived->Release();
    while (vs.keepalive_thread.load() != nullptr) Sleep(20);
    vs.audio_socket.store(kInvalidSocket);
    // The semaphore outlives the keep-alive here, so no release can meet a closed one.
    Semaphore* arrived = vs.audio_arrived.exchange(nullptr);
    delete arrived;
  }
  CloseSocket(s);
  return Stopped(vs) ? ExchangeEnd::kForGood : end;
}

}  // namespace

void DecodeAudioAnswer(ViewerState& vs, const uint8_t* answer, uint8_t* slot) {
  MarkBusy(slot);
  for (int k = 0; k < 4; ++k) {
    ImaDecodeState state{};
    state.source = answer + 8 + kImaBlockBytes * k;
    state.output_length = kImaDecodedBytes;
    state.destination = slot + kImaDecodedBytes * k;
    DecodeImaBlock(&state);
  }
  AviAudioFormat& f = vs.recorder.avi_audio_format;
  f.format_tag = 0x11;
  f.channels = 1;
  f.samples_per_sec = 11025;
  f.avg_bytes_per_sec = 5588;
  f.block_align = 256;
  f.bits_per_sample = 4;
  f.extra_size = 2;
  f.samples_per_block = 505;
  RecorderAudioBox& box = vs.recorder.recorder_audio_box;
  if (box.full.load() == 0) {
    std::memcpy(box.data, answer + 8, 1024);
    box.length = 1024;
    InterlockedIncrement(box.full);
    if (Semaphore* s = vs.recorder.recorder_audio_sem.load()) s->Release();
  }
}

void AudioReceiver(ViewerState& vs) {
  while (vs.audio_on.load() == 0) {
    if (Stopped(vs)) {
      CloseThreadHandle(vs.audio_thread);
      return;
    }
    SleepUnlessStopped(vs, 2000);
  }
  vs.audio_slot_index.store(0);
  // A camera that stopped answering for the keep-alive's minute (restarted, or the network was
  // down) is asked again, as the video reconnects: the player keeps waiting for sound meanwhile,
  // and the slots go on where they were.
  for (bool first = true; RunExchange(vs, first) == ExchangeEnd::kCameraLost; first = false) {
    SleepUnlessStopped(vs, kExchangeRestartPauseMs);
    if (Stopped(vs)) break;
  }
  QueuePush(vs.audio_queue, const_cast<char*>(kAudioStopMarker));
  CloseThreadHandle(vs.audio_thread);
}

void AudioKeepAlive(ViewerState& vs) {
  const uint32_t hooked = vs.hooks.keepalive_interval_ms.load();
  const uint32_t interval = hooked != 0 ? hooked : kKeepAliveIntervalMs;
  Semaphore* arrived = vs.audio_arrived.load();
  const Socket s = vs.audio_socket.load();
  const SocketAddress peer = vs.audio_peer;
  while (arrived != nullptr && vs.keepalive_stop.load() == 0) {
    if (arrived->Wait(interval) != WaitResult::kTimeout || vs.audio_pending.load() <= 0) continue;
    // A receive has waited 400 ms without an answer: repeat the request.
    int repeats = 0;
    while (vs.keepalive_stop.load() == 0) {
      SendTo(s, kAudioRequest, sizeof kAudioRequest, peer);
      if (arrived->Wait(interval) == WaitResult::kSignaled) {
        repeats = 0;
        break;
      }
      if (++repeats >= 150) break;
    }
    if (vs.audio_pending.load() > 0 && repeats == 150) {
      // Give the exchange up: withdrawing the socket makes the pending receive fail.
      vs.keepalive_stop.store(1);
      vs.audio_socket.store(kInvalidSocket);
      ShutdownSocket(s);  // wakes the pending receive
      break;
    }
  }
  CloseThreadHandle(vs.keepalive_thread);
}

}  // namespace ovix
