/*
 * Paints the video window: one of two picture slots stretched to the client area, or only the
 * dragged selection, then the inverted selection outline, region rectangles and text lines read
 * from the slot's overlay bytes. Drag and view-mode fields in ViewerState carry the selection
 * across paints. A finished drag switches the next paint to the zoomed view.
 */
#include "control/painter_stand_in.h"

#include <cstring>

#include "platform/gdi.h"
#include "platform/picture.h"

namespace ovix {

namespace {

constexpr ColorRef kOverlayColors[7] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                        0xFFFFFF, 0x000000, 0xFFFF00};

void DrawPicture(ViewerState& vs, DeviceContext* dc, const PictureSlot& slot, const Rect& dst) {
  BitmapInfoHeader info;
  info.width = slot.bitmap_info.width.load();
  info.height = slot.bitmap_info.height.load();
  info.size_image = slot.bitmap_info.size_image.load();
  // While a snapshot request of 1 is pending, the picture is drawn inverted.
  const uint32_t rop = vs.snapshot_request.load() == 1 ? NOTSRCCOPY : SRCCOPY;
  int sx = 0, sy = 0, sw = info.width, sh = info.height;
  // In view mode 1001 only the selection is stretched, with its source y counted up from the
  // window's bottom. With bottom 480 and a drag from y 100 to 300, sy is 180 and sh is 200.
  if (vs.view_mode.load() == 1001) {
    sx = vs.drag_start_x.load();
    sy = dst.bottom - vs.drag_end_y.load();
    sw = vs.drag_end_x.load() - vs.drag_start_x.load();
    sh = vs.drag_end_y.load() - vs.drag_start_y.load();
    const bool field = vs.picture_format.load() == 8 &&
                       (info.width == 704 || (info.width == 640 && info.height == 240));
    // For these frame shapes in format 8, the source y and height are halved: 180 and 200 become
    // 90 and 100.
    if (field) {
      sy /= 2;
      sh /= 2;
    }
  }
  StretchDIBits(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, sx, sy, sw, sh,
                slot.pixels, &info, DIB_RGB_COLORS, rop);
}

void DrawSelection(ViewerState& vs, DeviceContext* dc, const Rect& dst) {
  const int32_t state = vs.drag_state.load();
  if (state != 2 && state != 3) return;
  int32_t ex = vs.drag_end_x.load(), ey = vs.drag_end_y.load();
  const int32_t sx = vs.drag_start_x.load(), sy = vs.drag_start_y.load();
  // An end before the start or past 60000 collapses to one pixel beyond the start. The end is then
  // clamped to the window and stored back, so the zoom uses the clamped corner.
  if (ex < sx || ex > 60000) ex = sx + 1;
  if (ey < sy || ey > 60000) ey = sy + 1;
  if (ey > dst.bottom) ey = dst.bottom;
  if (ex > dst.right) ex = dst.right;
  vs.drag_end_x.store(ex);
  vs.drag_end_y.store(ey);
  // R2_NOT inverts the pixels under the outline so it shows on any picture. The null brush leaves
  // the inside unfilled, and both settings are restored afterwards.
  const int previous = SetROP2(dc, R2_NOT);
  GdiHandle old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, sx, sy, ex, ey);
  SelectObject(dc, old_brush);
  SetROP2(dc, previous);
}

void DrawRegionMarks(DeviceContext* dc, const uint8_t* overlay) {
  for (int i = 0; i < 4; ++i) {
    // Four 10-byte marks start at offset 136: an on byte, a color index, then little-endian 16-bit
    // left, top, right and bottom.
    const uint8_t* mark = overlay + 136 + i * 10;
    if (mark[0] == 0) continue;
    auto at = [mark](int k) { return static_cast<int>(mark[2 + 2 * k] | (mark[3 + 2 * k] << 8)); };
    // A color index of 7 or more creates no pen, so the mark draws with the DC's current pen.
    GdiHandle pen = mark[1] < 7 ? CreatePen(PS_SOLID, 0, kOverlayColors[mark[1]]) : nullptr;
    GdiHandle old = pen != nullptr ? SelectObject(dc, pen) : nullptr;
    MoveToEx(dc, at(0), at(1));
    LineTo(dc, at(2), at(1));
    LineTo(dc, at(2), at(3));
    LineTo(dc, at(0), at(3));
    LineTo(dc, at(0), at(1));
    if (pen != nullptr) {
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
}

void DrawOverlayTexts(ViewerState& vs, DeviceContext* dc, const uint8_t* overlay, const Rect& dst) {
  char text[256];
  for (int i = 0; i < 4; ++i) {
    // Four 34-byte records start at offsets 0, 34, 68 and 102: length, leading line count,
    // alignment and color index, then the text bytes.
    const uint8_t* record = overlay + i * 34;
    const int length = record[0] > 30 ? 30 : record[0];
    const int line = record[1] > 4 ? 4 : record[1];
    if (length == 0) continue;
    std::memset(text, 0, sizeof text);
    std::memset(text, '\n', line);
    std::memcpy(text + line, record + 4, length);
    uint32_t format = 0;
    // Alignment 1 is right-aligned, and drawn only while the first overlay switch is on; 2 is
    // centered; 0 is left-aligned. Any other value skips the record.
    if (record[2] == 1) {
      if (vs.overlay_switches[0].load() == 0) continue;
      format = DT_RIGHT;
    } else if (record[2] == 2) {
      format = DT_CENTER;
    } else if (record[2] != 0) {
      continue;
    }
    if (record[3] < 7) SetTextColor(dc, kOverlayColors[record[3]]);
    Rect r = dst;
    r.left += 1;
    DrawTextA(dc, text, -1, &r, format);
  }
}

}  // namespace

void StandInPaintPicture(ViewerState& vs, bool) {
  PaintStruct ps;
  DeviceContext* dc = BeginPaint(vs.video_window, &ps);
  if (dc == nullptr) return;
  SetTextColor(dc, 0xFF0000);
  SetBkMode(dc, TRANSPARENT);
  SetStretchBltMode(dc, COLORONCOLOR);
  const Rect dst = GetClientRect(vs.video_window);
  const PictureSlot& slot = vs.pictures[vs.shown_picture.load() % 2];
  DrawPicture(vs, dc, slot, dst);
  if (vs.view_mode.load() != 1001) {
    DrawSelection(vs, dc, dst);
    // A finished drag resets the drag state and adds 1000 to view_mode, so from mode 1 the next
    // paint draws the zoom.
    if (vs.drag_state.load() == 3) {
      vs.drag_state.store(0);
      vs.view_mode.store(vs.view_mode.load() + 1000);
    }
    if (vs.drag_state.load() == 0) DrawRegionMarks(dc, slot.overlay);
  }
  DrawOverlayTexts(vs, dc, slot.overlay, dst);
  EndPaint(vs.video_window, &ps);
}

void StandInPaintIdle(ViewerState& vs) {
  PaintStruct ps;
  DeviceContext* dc = BeginPaint(vs.video_window, &ps);
  if (dc == nullptr) return;
  const Rect client = GetClientRect(vs.video_window);
  // With no picture and video off, nothing is drawn.
  if (vs.video_on.load() != 0) {
    FillRect(dc, &client, GetStockObject(BLACK_BRUSH));
    SetTextColor(dc, 0xFFFFFF);
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    const std::string status = vs.status_text.Str();
    TextOutA(dc, (client.left + client.right) / 2, (client.top + client.bottom) / 2, status.c_str(),
             static_cast<int>(status.size()));
  } else if (vs.background_picture != nullptr) {
    RenderPicture(dc, vs.background_picture, client);
  }
  EndPaint(vs.video_window, &ps);
}

}  // namespace ovix
