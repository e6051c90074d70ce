// Feeds arbitrary frame headers and overlay blocks, as the camera sends them, through the
// painter: the picture slot takes its sizes and overlay from the frame as the decode thread
// takes them, and the selection, view mode, switches and view rectangle are fuzzed as well.
// Every paint must stay inside the slot, the overlay block and the window's surface, and leave
// no painter counted. Snapshots and motion pictures are left out: they write files.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/gdi.h"
#include "state/viewer_state.h"
#include "view/painter.h"

namespace {

using namespace ovix;

// Made before the fuzzer starts, so that nothing it holds counts as an input's allocation.
struct Rig {
  Rig() { vs->video_window = &window; }
  std::shared_ptr<ViewerState> vs = std::make_shared<ViewerState>();
  Window window;
};
Rig g_rig;

int32_t Coordinate(FuzzedDataProvider& in) {
  // Window positions, the wrapped values of a captured mouse, and a few far-off ones.
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange<int32_t>(-50, 800);
    case 1:
      return in.ConsumeIntegralInRange<int32_t>(59990, 65535);
    case 2:
      return in.ConsumeIntegral<int32_t>();
    default:
      return in.ConsumeIntegralInRange<int32_t>(0, 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& rig = g_rig;
  ViewerState& vs = *rig.vs;
  FuzzedDataProvider in(data, size);

  // The frame: header and the camera's fields inside the payload, overlay block included.
  uint8_t* frame = vs.frame_buffers[0];
  const std::vector<uint8_t> head = in.ConsumeBytes<uint8_t>(StreamFrameHeader::kFixedFieldsEnd);
  std::memset(frame, 0, StreamFrameHeader::kFixedFieldsEnd);
  if (!head.empty()) std::memcpy(frame, head.data(), head.size());
  const StreamFrameHeader header(frame);
  const uint8_t slot_index = in.ConsumeIntegralInRange<uint8_t>(0, 1);
  vs.shown_picture.store(slot_index);
  PictureSlot& slot = vs.pictures[slot_index];
  slot.bitmap_info.width.store(header.Width());
  slot.bitmap_info.height.store(header.Height());
  slot.bitmap_info.size_image.store(uint32_t{header.Width()} * header.Height() * 3);
  slot.frame_info[0].store(header.PayloadLength());
  slot.frame_info[1].store(header.Info());
  slot.frame_info[2].store(header.PayloadLength());
  std::memcpy(slot.overlay, header.Overlay(), StreamFrameHeader::kOverlaySize);
  uint16_t format = header.PictureFormat();
  if (header.Width() >= 640 && header.Height() == 240) format = 8;
  vs.picture_format.store(format);
  vs.current_frame.store(in.ConsumeBool() ? frame : nullptr);

  // The viewer's side: switches, selection, view mode, window and view rectangle.
  const uint8_t show = in.ConsumeIntegral<uint8_t>();
  for (int k = 0; k < 6; ++k) vs.overlay_switches[k].store((show >> k) & 1);
  vs.view_mode.store(
      in.PickValueInArray({0, 1, 2, 3, 4, 5, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 2001}));
  vs.drag_state.store(in.ConsumeIntegralInRange<int32_t>(0, 3));
  vs.drag_start_x.store(Coordinate(in));
  vs.drag_start_y.store(Coordinate(in));
  vs.drag_end_x.store(Coordinate(in));
  vs.drag_end_y.store(Coordinate(in));
  vs.stop_flag.store(in.ConsumeIntegralInRange<uint8_t>(0, 1));
  vs.video_on.store(in.ConsumeIntegralInRange<uint8_t>(0, 1));
  vs.md_sensitivity[0].store(in.ConsumeIntegral<uint8_t>());
  rig.window.width.store(in.ConsumeIntegralInRange<int32_t>(0, 400));
  rig.window.height.store(in.ConsumeIntegralInRange<int32_t>(0, 300));
  if (in.ConsumeBool()) {
    vs.view_rect.Store(Rect{});
  } else {
    vs.view_rect.Store(Rect{in.ConsumeIntegralInRange<int32_t>(-500, 500),
                            in.ConsumeIntegralInRange<int32_t>(-500, 500),
                            in.ConsumeIntegralInRange<int32_t>(-500, 1500),
                            in.ConsumeIntegralInRange<int32_t>(-500, 1500)});
  }
  vs.status_text.Assign(in.ConsumeRandomLengthString(300).c_str());
  vs.snapshot_request.store(0);
  vs.motion_event.store(0);

  // The decode thread's context, one per input like the thread's own life.
  DeviceContext dc(&rig.window);
  vs.paint_dc = &dc;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      PaintPicture(vs, false);
      break;
    case 1:
      PaintPicture(vs, true);
      break;
    default:
      PaintIdle(vs);
      break;
  }
  vs.paint_dc = nullptr;
  if (vs.paint_count.load() != 0) __builtin_trap();
  return 0;
}
