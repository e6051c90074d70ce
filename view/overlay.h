#pragma once
// The overlay block the camera sends with every frame (192 bytes, kept in the picture slot):
// four text records of 34 bytes at 0, four region marks of 10 bytes at 136, 16 unused bytes.
// The block comes from the camera as it is, so every field is read bounded: a text is never
// taken from beyond its own record, and a line number never puts more than four line breaks in
// front of it.
#include <cstddef>
#include <cstdint>

#include "framework/gdi.h"

namespace ovix {

struct OverlayText {
  static constexpr size_t kSize = 34;
  static constexpr size_t kTextBytes = 30;  // the text bytes a record holds
  static constexpr uint8_t kLastLine = 4;   // line numbers run 0..4 (five text lines)

  uint8_t length = 0;  // as sent; 0: no text
  uint8_t line = 0;    // as sent
  uint8_t alignment = 0;
  uint8_t colour = 0;
  const uint8_t* text = nullptr;  // kTextBytes bytes, not terminated

  // What is drawn of a record that breaks the camera's limits: at most the 30 bytes the record
  // holds, on line 4 at the lowest.
  uint32_t DrawnLength() const { return length < kTextBytes ? length : kTextBytes; }
  uint32_t DrawnLine() const { return line < kLastLine ? line : kLastLine; }
};

struct RegionMark {
  static constexpr size_t kSize = 10;
  bool present = false;
  uint8_t colour = 0;
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Reads one block; the bytes must stay alive and unchanged while records are used.
class OverlayBlock {
 public:
  static constexpr size_t kSize = 192;
  static constexpr int kTextCount = 4;
  static constexpr int kMarkCount = 4;
  static constexpr size_t kMarksOffset = 136;

  explicit OverlayBlock(const uint8_t* block) : b_(block) {}

  // i in 0..3.
  OverlayText Text(int i) const;
  RegionMark Mark(int i) const;

 private:
  const uint8_t* b_;
};

// The colour of a colour index (0 red, 1 green, 2 blue, 3 yellow, 4 white, 5 black, 6 cyan);
// false for any other index, which keeps the colour or pen the context has.
bool OverlayColour(uint8_t index, ColorRef* colour);

// The six ShowText switches, in bit order.
enum OverlaySwitch {
  kShowRightTexts = 0,
  kShowLanTexts = 1,
  kShowETexts = 2,
  kShowMdTexts = 3,
  kShowStatusLine = 4,
  kShowHalo = 5,
  kOverlaySwitchCount = 6,
};

// The largest text BuildOverlayLine makes: four line breaks and 30 text bytes.
constexpr size_t kOverlayLineMax = OverlayText::kLastLine + OverlayText::kTextBytes;

// The text a record draws: as many "\n" as its line number, then its text bytes. Returns the
// number of bytes written (at most kOverlayLineMax); out holds 256 bytes, zero-filled first.
uint32_t BuildOverlayLine(const OverlayText& t, char (&out)[256]);

// The DrawTextA format a record is drawn with, or false when the switches hide it: left texts
// by the LAN / E / MD marks of their text bytes (the first mark found decides; unmarked texts
// always show), right texts by their switch, centred texts always, other alignments never.
bool OverlayTextFormat(const OverlayText& t, const uint8_t (&switches)[kOverlaySwitchCount],
                       uint32_t* format);

}  // namespace ovix
