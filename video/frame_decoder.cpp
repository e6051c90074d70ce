#include "video/frame_decoder.h"

#include "link/free_mark.h"
#include "link/pointer_queue.h"
#include "link/wire.h"

namespace ovix {

void FrameDecoder(ViewerState& vs) {
  vs.current_frame.store(nullptr);
  while (vs.stop_flag.load() == 0) {
    if (vs.video_on.load() == 0) {
      Sleep(100);
      continue;
    }
    void* item = nullptr;
    if (QueuePop(vs.frame_queue, 200, &item) != kQueueOk) {
      Sleep(200);
      continue;
    }
    auto* frame = static_cast<uint8_t*>(item);
    vs.current_frame.store(frame);
    if (ReadLe32(frame + 22) == 0) {
      MarkFree(frame);
      Sleep(200);
      continue;
    }
    uint16_t format = frame[244];
    if (ReadLe16(frame + 26) >= 640 && ReadLe16(frame + 28) == 240) format = 8;
    vs.picture_format.store(format);
    vs.stream_number.store(ReadLe16(frame + 248));
    vs.motion_event.store(frame[250]);
    // Decoding and painting join here; for now the frame is only given back.
    MarkFree(frame);
  }
  CloseThreadHandle(vs.decoder_thread);
}

}  // namespace ovix
