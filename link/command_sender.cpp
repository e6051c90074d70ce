/*
 * Consumes queued command slots and sends the stream close request. CommandSender pops pointers to
 * a slot's busy byte and reads the slot number from that byte. SendSlot opens a connection, polls
 * briefly for writability, sends the slot's text and clears the busy byte, which hands the slot
 * back to QueueCommand. CloseStream builds the close request from the current credential and
 * cookie, and sends it once on a fresh connection under the process-wide close lock.
 */
#include "link/command_sender.h"

#include <atomic>
#include <cstring>

#include "link/camera_connection.h"
#include "link/request_texts.h"
#include "state/pointer_queue.h"

namespace ovix {

namespace {

// Both the pop wait and the back-off sleep use this value, so a raised stop_flag is noticed within
// about 200 ms.
constexpr uint32_t kPopWaitMs = 200;
constexpr uint32_t kWritableWaitUs = 200;
// WaitWritable counts in microseconds, so 201 waits of 200 µs bound the wait for a writable socket
// to roughly 40 ms before the command is dropped.
constexpr int kWritableTries = 200;

void SendSlot(ViewerState& vs, int slot) {
  Socket s = kInvalidSocket;
  if (ConnectCamera(vs, &s) == kLinkConnected) {
    for (int tries = 0;;) {
      const int ready = WaitWritable(s, kWritableWaitUs);
      // A negative result is a socket error: the command is dropped without sending.
      if (ready < 0) break;
      if (ready > 0) {
        const char* text = vs.command_text[slot];
        // strnlen caps the length at kCommandTextSize; an empty text gives length 0, which SendAll
        // refuses.
        SendAll(text, s, static_cast<uint32_t>(strnlen(text, kCommandTextSize)));
        break;
      }
      if (++tries > kWritableTries) break;
    }
  }
  // Sent or dropped, the slot is free again; the text is no longer read after this.
  vs.command_busy[slot].store(0);
  CloseSocket(s);
}

}  // namespace

void CommandSender(ViewerState& vs) {
  while (vs.stop_flag.load() == 0) {
    void* item = nullptr;
    const uint16_t popped = QueuePop(vs.command_queue, kPopWaitMs, &item);
    if (popped != kQueueOk) {
      // Without a queue the pop returns at once; do not spin.
      if (popped != kQueueTimeout) Sleep(kPopWaitMs);
      continue;
    }
    // item is the address of the busy byte QueueCommand pushed, holding the slot's number
    // 1..kCommandSlotCount; any other value is ignored.
    const uint8_t number = static_cast<std::atomic<uint8_t>*>(item)->load();
    if (number < 1 || number > kCommandSlotCount) continue;
    SendSlot(vs, number - 1);
  }
  CloseThreadHandle(vs.command_thread);
}

void CloseStream(ViewerState& vs) {
  CriticalSection* lock = Viewers().close_lock.load();
  if (lock != nullptr) lock->Enter();
  char authorization[decltype(vs.authorization)::kSize];
  char cookie[decltype(vs.cookie)::kSize];
  vs.authorization.Read(authorization, sizeof authorization);
  vs.cookie.Read(cookie, sizeof cookie);
  // A close request longer than 512 bytes is cut by the formatter rather than overflowing.
  char request[512];
  const size_t length = FormatStreamCloseRequest(request, sizeof request, vs.stream_number.load(),
                                                 authorization, cookie);
  Socket s = kInvalidSocket;
  if (ConnectCamera(vs, &s) == kLinkConnected) {
    SendAll(request, s, static_cast<uint32_t>(length));
  }
  CloseSocket(s);
  if (lock != nullptr) lock->Leave();
}

}  // namespace ovix
