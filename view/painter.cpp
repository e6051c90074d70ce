#include "view/painter.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include "framework/gdi.h"
#include "platform/sync.h"
#include "state/viewers.h"
#include "view/background_picture.h"
#include "view/motion_region.h"
#include "view/overlay.h"
#include "view/still_files.h"

namespace ovix {

namespace {

constexpr ColorRef kPainterBlue = 0xFF0000;
constexpr ColorRef kHaloWhite = 0xFFFFFF;
// Drag positions left of or above the window arrive as unsigned 16-bit values.
constexpr int32_t kDragWrapLimit = 60000;

// Step 1: one painter of a viewer at a time. The lock is process-wide, so painters of other
// viewers queue on it while this one waits; while no viewer runs, the painter's own lock stands
// in for it (a paint message after Stop).
void EnterPainters(ViewerState& vs) {
  static CriticalSection idle_lock;
  CriticalSection* lock = Viewers().paint_lock.load();
  if (lock == nullptr) lock = &idle_lock;
  CsGuard hold(*lock);
  // The painter that took the count to 1 goes on at once, whatever happens to the count next.
  if (vs.paint_count.fetch_add(1) + 1 <= 1) return;
  while (vs.paint_count.load() > 1) Sleep(30);
}

// The picture of a slot as StretchDIBits reads it; the readable size is the slot's capacity,
// so a camera size larger than the slot cannot make the stretch read past it.
BitmapInfoHeader PictureHeader(const PictureSlot& slot) {
  BitmapInfoHeader h;
  h.width = slot.bitmap_info.width.load();
  h.height = slot.bitmap_info.height.load();
  h.size_image = kPicturePixelBytes;
  return h;
}

// Differences of positions, kept in range whatever the fields hold (a drag field is 32 bits wide,
// though a mouse gives 16).
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int32_t Width(const Rect& r) {
  return Saturate(int64_t{r.right} - r.left);
}
int32_t Height(const Rect& r) {
  return Saturate(int64_t{r.bottom} - r.top);
}

// Holds the context's surface for a whole paint, so the host never presents half of one.
std::unique_lock<std::recursive_mutex> HoldSurface(const DeviceContext* dc) {
  if (dc == nullptr || dc->surface == nullptr) return {};
  return std::unique_lock<std::recursive_mutex>(dc->surface->mutex());
}

void DrawWholePicture(DeviceContext* dc, const Rect& dst, const PictureSlot& slot, uint32_t rop) {
  const BitmapInfoHeader h = PictureHeader(slot);
  StretchDIBits(dc, dst.left, dst.top, Width(dst), Height(dst), 0, 0, h.width, h.height,
                slot.pixels, &h, DIB_RGB_COLORS, rop);
}

// The selection, in window pixels, as the same rectangle of picture pixels counted from dst's
// bottom edge; a half-height field picture (shown at double height) takes half of each
// vertical measure.
void DrawZoomView(ViewerState& vs, DeviceContext* dc, const Rect& dst, const PictureSlot& slot,
                  uint32_t rop) {
  const BitmapInfoHeader h = PictureHeader(slot);
  const int32_t sx = vs.drag_start_x.load(), sy = vs.drag_start_y.load();
  const int32_t ex = vs.drag_end_x.load(), ey = vs.drag_end_y.load();
  int32_t src_y = Saturate(int64_t{dst.bottom} - ey);
  int32_t src_h = Saturate(int64_t{ey} - sy);
  const bool field =
      vs.picture_format.load() == 8 && (h.width == 704 || (h.width == 640 && h.height == 240));
  if (field) {
    src_y /= 2;
    src_h /= 2;
  }
  StretchDIBits(dc, dst.left, dst.top, Width(dst), Height(dst), sx, src_y,
                Saturate(int64_t{ex} - sx), src_h, slot.pixels, &h, DIB_RGB_COLORS, rop);
}

// Step 7: the rubber band, inverted, with its end point corrected and stored back.
void DrawSelection(ViewerState& vs, DeviceContext* dc, const Rect& dst) {
  const int previous_rop = SetROP2(dc, R2_NOT);
  GdiHandle previous_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int32_t sx = vs.drag_start_x.load(), sy = vs.drag_start_y.load();
  int32_t ex = vs.drag_end_x.load(), ey = vs.drag_end_y.load();
  if (ex < sx || ex > kDragWrapLimit) ex = Saturate(int64_t{sx} + 1);
  if (ey < sy || ey > kDragWrapLimit) ey = Saturate(int64_t{sy} + 1);
  ey = std::min(ey, dst.bottom);
  ex = std::min(ex, dst.right);
  vs.drag_end_x.store(ex);
  vs.drag_end_y.store(ey);
  Rectangle(dc, sx, sy, ex, ey);
  SelectObject(dc, previous_brush);
  SetROP2(dc, previous_rop);
}

void DrawRegionMarks(DeviceContext* dc, const OverlayBlock& block) {
  for (int i = 0; i < OverlayBlock::kMarkCount; ++i) {
    const RegionMark m = block.Mark(i);
    if (!m.present) continue;
    ColorRef colour;
    // Another colour index draws with the pen already selected.
    GdiHandle pen = OverlayColour(m.colour, &colour) ? CreatePen(PS_SOLID, 0, colour) : nullptr;
    GdiHandle previous = pen != nullptr ? SelectObject(dc, pen) : nullptr;
    MoveToEx(dc, m.x1, m.y1);
    LineTo(dc, m.x2, m.y1);
    MoveToEx(dc, m.x2, m.y1);
    LineTo(dc, m.x2, m.y2);
    MoveToEx(dc, m.x2, m.y2);
    LineTo(dc, m.x1, m.y2);
    MoveToEx(dc, m.x1, m.y2);
    LineTo(dc, m.x1, m.y1);
    if (pen != nullptr) {
      SelectObject(dc, previous);
      DeleteObject(pen);
    }
  }
}

void DrawOverlayTexts(ViewerState& vs, DeviceContext* dc, const Rect& dst,
                      const OverlayBlock& block) {
  uint8_t switches[kOverlaySwitchCount];
  for (int k = 0; k < kOverlaySwitchCount; ++k) switches[k] = vs.overlay_switches[k].load();
  for (int i = 0; i < OverlayBlock::kTextCount; ++i) {
    const OverlayText t = block.Text(i);
    if (t.length == 0) continue;
    char text[256];
    const uint32_t n = BuildOverlayLine(t, text);
    ColorRef colour;
    if (OverlayColour(t.colour, &colour)) SetTextColor(dc, colour);
    uint32_t format;
    if (OverlayTextFormat(t, switches, &format)) {
      DrawOverlayText(vs, dc, text, static_cast<int32_t>(n), dst, format);
    }
  }
}

// The shown slot's overlay block, copied once per paint: the camera's bytes are read byte by
// byte (the decode thread may be filling that slot again after a switch in mid-paint).
void CopyOverlay(const PictureSlot& slot, uint8_t (&out)[OverlayBlock::kSize]) {
  static_assert(sizeof slot.overlay == OverlayBlock::kSize);
  for (size_t i = 0; i < OverlayBlock::kSize; ++i) {
    out[i] = __atomic_load_n(&slot.overlay[i], __ATOMIC_RELAXED);
  }
}

}  // namespace

size_t BuildStatusLine(const ViewerState& vs, const PictureSlot& slot, char* out, size_t size) {
  if (size == 0) return 0;
  int n;
  if (vs.stop_flag.load() == 1) {
    n = std::snprintf(out, size, "permission deny");
  } else {
    char status[decltype(vs.status_text)::kSize];
    vs.status_text.Read(status, sizeof status);
    int32_t height = slot.bitmap_info.height.load();
    if (height == 112) height = 120;
    n = std::snprintf(out, size, "%s %d %d %d", status, slot.bitmap_info.width.load(), height,
                      static_cast<int32_t>(slot.frame_info[2].load()));
  }
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1);
}

void PaintPicture(ViewerState& vs, bool for_wm_paint) {
  EnterPainters(vs);

  PaintStruct ps;
  DeviceContext* dc = for_wm_paint ? BeginPaint(vs.video_window, &ps) : vs.paint_dc;
  {
    const auto surface_hold = HoldSurface(dc);
    SetTextColor(dc, kPainterBlue);
    SetBkMode(dc, TRANSPARENT);
    SetStretchBltMode(dc, COLORONCOLOR);

    Rect view = vs.view_rect.Load();
    if (view.left == 0 && view.top == 0 && view.right == 0 && view.bottom == 0) {
      view = GetClientRect(vs.video_window);
      vs.view_rect.Store(view);
    }
    const Rect dst = view;
    const int32_t sensitivity[4] = {vs.md_sensitivity[0].load(), vs.md_sensitivity[1].load(), 0, 0};

    // The slot is taken once, so one paint shows one picture with its own overlay.
    const PictureSlot& slot = vs.pictures[vs.shown_picture.load() & 1];
    uint8_t overlay[OverlayBlock::kSize];
    CopyOverlay(slot, overlay);
    const OverlayBlock block(overlay);
    const uint32_t rop = vs.snapshot_request.load() == 1 ? NOTSRCCOPY : SRCCOPY;

    const int32_t mode = vs.view_mode.load();
    if (mode == 1001) {
      DrawZoomView(vs, dc, dst, slot, rop);
    } else {
      if (mode >= 1002 && mode <= 1005 && slot.bitmap_info.width.load() > 160) {
        const int32_t region = mode - 1002;
        SendRegionCommand(vs, region, sensitivity[region], vs.drag_start_x.load(),
                          vs.drag_start_y.load(), vs.drag_end_x.load(), vs.drag_end_y.load());
        vs.view_mode.store(0);
      }
      DrawWholePicture(dc, dst, slot, rop);
      const int32_t drag = vs.drag_state.load();
      if (drag == 2 || drag == 3) DrawSelection(vs, dc, dst);
      int32_t complete = 3;
      if (vs.drag_state.compare_exchange_strong(complete, 0)) vs.view_mode.fetch_add(1000);
      if (vs.drag_state.load() == 0) DrawRegionMarks(dc, block);
    }

    if (vs.snapshot_request.load() == 1) SaveSnapshot(vs);

    // The status line is built only when it is shown (every frame otherwise wasted a format).
    const bool show_status = vs.overlay_switches[kShowStatusLine].load() != 0 && !for_wm_paint;
    char status[decltype(vs.status_text)::kSize + 48];
    const size_t status_length = show_status ? BuildStatusLine(vs, slot, status, sizeof status) : 0;

    if (vs.motion_event.load() == 1) {
      DrawWholePicture(dc, dst, slot, NOTSRCCOPY);
      SaveMotionPicture(vs);
      vs.motion_event.store(0);
    }
    if (show_status) {
      DrawOverlayText(vs, dc, status, static_cast<int32_t>(status_length), dst,
                      DT_SINGLELINE | DT_BOTTOM);
    }
    DrawOverlayTexts(vs, dc, dst, block);
  }
  if (for_wm_paint) EndPaint(vs.video_window, &ps);
  vs.paint_count.fetch_sub(1);
}

void DrawOverlayText(ViewerState& vs, DeviceContext* dc, const char* text, int32_t length,
                     Rect rect, uint32_t format) {
  Rect base = rect;
  base.left += 1;
  if (vs.overlay_switches[kShowHalo].load() != 0) {
    static constexpr int32_t kSteps[8][2] = {{1, 0}, {-1, 0},  {0, 1},  {0, -1},
                                             {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    // DrawTextA places the text by different edges per format; the halo moves those.
    const bool bottom = (format & DT_BOTTOM) != 0;
    const bool right = !bottom && (format & DT_RIGHT) != 0;
    const ColorRef previous = SetTextColor(dc, kHaloWhite);
    for (const auto& step : kSteps) {
      Rect r = base;
      (right ? r.right : r.left) += step[0];
      (bottom ? r.bottom : r.top) += step[1];
      DrawTextA(dc, text, length, &r, format);
    }
    SetTextColor(dc, previous);
  }
  for (int i = 0; i < 2; ++i) {
    Rect r = base;
    DrawTextA(dc, text, length, &r, format);
  }
}

void PaintIdle(ViewerState& vs) {
  PaintStruct ps;
  DeviceContext* dc = BeginPaint(vs.video_window, &ps);
  const Rect client = GetClientRect(vs.video_window);
  {
    const auto surface_hold = HoldSurface(dc);
    if (vs.video_on.load() != 0) {
      GdiHandle previous_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
      Rectangle(dc, client.left, client.top, client.right, client.bottom);
      SelectObject(dc, previous_brush);
      SetTextColor(dc, 0xFFFFFF);
      SetTextAlign(dc, TA_CENTER | TA_BASELINE);
      SetBkMode(dc, TRANSPARENT);
      char status[decltype(vs.status_text)::kSize];
      const size_t n = vs.status_text.Read(status, sizeof status);
      TextOutA(dc, (client.left + client.right) / 2, (client.top + client.bottom) / 2, status,
               static_cast<int>(n));
    } else if (vs.background_picture != nullptr) {
      DrawBackgroundPicture(dc, client, vs.background_picture);
    }
  }
  EndPaint(vs.video_window, &ps);
}

void RequestRepaint(ViewerState& vs) {
  const Rect client = GetClientRect(vs.video_window);
  InvalidateRect(vs.video_window, &client, true);
}

}  // namespace ovix
