/*
 * Decodes the camera's overlay block into records and turns one text record into the string and
 * DrawTextA format the painter draws. Every field is read at a fixed offset from the block start,
 * with mark corners as little-endian 16-bit values. Text and Mark do not check i, so callers keep
 * it in 0..3.
 */
#include "view/overlay.h"

#include <cstring>
#include <string_view>

#include "media/byte_order.h"

namespace ovix {

OverlayText OverlayBlock::Text(int i) const {
  // Text i starts at 34 * i; text 3 starts at 102 and ends at 136, where the marks begin.
  const uint8_t* r = b_ + OverlayText::kSize * static_cast<size_t>(i);
  OverlayText t;
  t.length = r[0];
  t.line = r[1];
  t.alignment = r[2];
  t.colour = r[3];
  t.text = r + 4;
  return t;
}

RegionMark OverlayBlock::Mark(int i) const {
  // Mark 3 starts at 166 and ends at 176, leaving the last 16 of the 192 bytes unread.
  const uint8_t* r = b_ + kMarksOffset + RegionMark::kSize * static_cast<size_t>(i);
  RegionMark m;
  m.present = r[0] != 0;
  m.colour = r[1];
  m.x1 = ReadLe16(r + 2);
  m.y1 = ReadLe16(r + 4);
  m.x2 = ReadLe16(r + 6);
  m.y2 = ReadLe16(r + 8);
  return m;
}

bool OverlayColour(uint8_t index, ColorRef* colour) {
  static constexpr ColorRef kColours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                          0xFFFFFF, 0x000000, 0xFFFF00};
  // An index past the table returns false without touching *colour.
  if (index >= sizeof kColours / sizeof kColours[0]) return false;
  *colour = kColours[index];
  return true;
}

uint32_t BuildOverlayLine(const OverlayText& t, char (&out)[256]) {
  static_assert(kOverlayLineMax < sizeof out);
  std::memset(out, 0, sizeof out);
  const uint32_t lines = t.DrawnLine();
  std::memset(out, '\n', lines);
  const uint32_t n = t.DrawnLength();
  std::memcpy(out + lines, t.text, n);
  // At most 4 + 30 = 34 bytes are written, so the zero fill always leaves a NUL after them.
  return lines + n;
}

bool OverlayTextFormat(const OverlayText& t, const uint8_t (&switches)[kOverlaySwitchCount],
                       uint32_t* format) {
  const std::string_view text(reinterpret_cast<const char*>(t.text), t.DrawnLength());
  switch (t.alignment) {
    case 0: {
      int governing = -1;
      // Order decides: "LAN" wins over any capital E, and a text such as "MODE" is governed by the
      // E switch, not MD.
      if (text.find("LAN") != text.npos) {
        governing = kShowLanTexts;
      } else if (text.find('E') != text.npos) {
        governing = kShowETexts;
      } else if (text.find("MD") != text.npos) {
        governing = kShowMdTexts;
      }
      *format = 0;
      return governing < 0 || switches[governing] != 0;
    }
    case 1:
      *format = DT_RIGHT;
      return switches[kShowRightTexts] != 0;
    case 2:
      *format = DT_CENTER;
      return true;
    default:
      return false;
  }
}

}  // namespace ovix
