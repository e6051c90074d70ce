/*
 * Claims a slot by swapping its busy byte from 0 to the slot's number, fills the slot's text and
 * queues a pointer to that byte; the sender reads the number back from the byte to find the slot.
 */
#include "link/command_slots.h"

#include "link/request_texts.h"
#include "state/pointer_queue.h"

namespace ovix {

int QueueCommand(ViewerState& vs, const char* command) {
  for (int k = 0; k < kCommandSlotCount; ++k) {
    uint8_t expected = 0;
    const auto number = static_cast<uint8_t>(k + 1);
    if (!vs.command_busy[k].compare_exchange_strong(expected, number)) continue;
    char authorization[decltype(vs.authorization)::kSize];
    vs.authorization.Read(authorization, sizeof authorization);
    // A text refused for a control character is dropped like a refused push.
    if (FormatSlotCommand(vs.command_text[k], kCommandTextSize, command, authorization) == 0 ||
        QueuePush(vs.command_queue, &vs.command_busy[k]) != kQueueOk) {
      vs.command_busy[k].store(0);
      return 0;
    }
    return number;
  }
  return 0;
}

}  // namespace ovix
