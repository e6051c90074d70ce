/*
 * Drives the painter through a test fixture's 640 x 480 window and checks its output by counting
 * coloured pixels in bands and boxes of the surface. The tests set overlay records, switch bytes,
 * drag fields and picture slots on a shared ViewerState, call PaintPicture or PaintIdle, then read
 * both the pixels and the state fields the painter writes back, such as drag end points, view_mode
 * and motion_event. Several tests paint twice in a row, because one paint turns a finished
 * selection into a pending command and the next paint applies it. A few tests call the record
 * parsers directly on raw byte blocks to pin down bounds on lengths, lines and colours.
 */
#include "view/painter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "state/viewers.h"
#include "tests/common/wait_for.h"
#include "tests/view/painter_fixture.h"

namespace ovix {
namespace {

using test::kGrey;

// ColorRef keeps red in the low byte and blue in the high byte, so kYellow is red plus green and
// kCyan is green plus blue.
constexpr ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF,
                   kWhite = 0xFFFFFF, kCyan = 0xFFFF00;

// Empty subclass so these tests carry the Painter suite name; the fixture supplies vs, window, dc,
// line_height and the pixel helpers used below.
class Painter : public test::PainterFixture {};

// ---- Overlay texts and the ShowText switches ------------------------------------------------

TEST_F(Painter, ShowTextSwitchesChooseTheTextsAndTheStatusLine) {
  // The third argument is the text line and the fourth the alignment, as the Line(n) checks and
  // the other tests show: 0 left, 1 right, 2 centred.
  SetText(0, "LAN 1", 0, 0, 0);       // red, governed by the LAN switch
  SetText(1, "Event 7", 1, 0, 1);     // green, by the E switch
  SetText(2, "MD 15 15", 2, 0, 3);    // yellow, by the MD switch
  SetText(3, "right side", 3, 1, 6);  // cyan, by the right-texts switch
  vs->status_text.Assign("fps=25");
  // The status line is expected in the bottom line_height rows of the 480-row window.
  const Rect status_band{0, 480 - line_height, 640, 480};
  // Bits of show as these cases use them: 0x01 right texts, 0x02 LAN, 0x04 E, 0x08 MD, 0x10 status
  // line, 0x20 halo. For example, 0x1F turns on the first five, and 0x3F adds the halo, which
  // changes none of the expectations here.
  struct Case {
    uint8_t show;
    bool lan, e, md, right, status;
  } cases[] = {
      {0x3F, true, true, true, true, true},     {0x1F, true, true, true, true, true},
      {0x10, false, false, false, false, true}, {0x00, false, false, false, false, false},
      {0x01, false, false, false, true, false}, {0x02, true, false, false, false, false},
      {0x04, false, true, false, false, false}, {0x08, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ShowText 0x" << std::hex << int(c.show));
    SetSwitches(c.show);
    // Each setting is painted both ways because whether the status line appears depends on the
    // caller.
    for (bool for_wm_paint : {false, true}) {
      SCOPED_TRACE(for_wm_paint ? "paint message" : "decode thread");
      // Cleared first so that pixels from the previous paint cannot satisfy the counts.
      window.surface->Clear(0);
      PaintPicture(*vs, for_wm_paint);
      // More than 10 pixels of a colour in a text band counts as that text being drawn.
      EXPECT_EQ(Count(kRed, Line(0)) > 10, c.lan);
      EXPECT_EQ(Count(kGreen, Line(1)) > 10, c.e);
      EXPECT_EQ(Count(kYellow, Line(2)) > 10, c.md);
      EXPECT_EQ(Count(kCyan, Line(3)) > 10, c.right);
      // The status line only ever comes with the decode thread's paints.
      EXPECT_EQ(Count(kBlue, status_band) > 10, c.status && !for_wm_paint);
      // Rows 100 to 399 lie between the text lines and the status band, so all 640 * 300 of their
      // pixels must stay the fixture's grey.
      EXPECT_EQ(Count(kGrey, Rect{0, 100, 640, 400}), 640 * 300) << "the picture itself";
      // The painter count must be back at 0 after each paint; SecondPainterWaitsForTheFirst shows
      // how that count gates painting.
      EXPECT_EQ(vs->paint_count.load(), 0);
    }
  }
}

// With every switch off, only the alignment 0 and 2 records appear; alignments 3 and 255 are
// dropped whatever their text.
TEST_F(Painter, CentredAndUnmarkedTextsAlwaysShowOtherAlignmentsNever) {
  SetSwitches(0x00);
  SetText(0, "centre", 0, 2, 0);
  SetText(1, "plain text", 1, 0, 1);
  SetText(2, "alignment 3", 2, 3, 3);
  SetText(3, "alignment 255", 3, 255, 6);
  PaintPicture(*vs, false);
  const Rect red = Box(kRed);
  ASSERT_NE(red.left, INT_MAX);
  // The midpoint of the red ink must lie within 3 pixels of 320, half the 640-pixel width.
  EXPECT_NEAR((red.left + red.right) / 2, 320, 3) << "centred in the view";
  EXPECT_GT(Count(kGreen, Line(1)), 10);
  EXPECT_LT(Box(kGreen).left, 10) << "left texts start at the left edge";
  EXPECT_EQ(Count(kYellow, Line(2)), 0);
  EXPECT_EQ(Count(kCyan, Line(3)), 0);
}

// Builds one raw record per case, without the fixture, to check which switch decides whether a
// text is drawn and which draw format comes back.
TEST(OverlayTextFormat, FirstMarkFoundDecidesForLeftTexts) {
  struct Case {
    const char* text;
    uint8_t alignment;
    uint8_t show;
    bool drawn;
    uint32_t format;
  } cases[] = {
      {"LAN MD", 0, 0x08, false, 0},  // LAN and MD: the LAN switch alone
      {"LAN MD", 0, 0x02, true, 0},
      {"MD EVENT", 0, 0x08, false, 0},  // a capital E anywhere: the E switch
      {"MD EVENT", 0, 0x04, true, 0},
      {"md event", 0, 0x00, true, 0},  // lower case marks nothing
      {"LA N", 0, 0x00, true, 0},
      {"time", 1, 0x00, false, DT_RIGHT},
      {"time", 1, 0x01, true, DT_RIGHT},
      {"LAN", 2, 0x00, true, DT_CENTER},  // centred texts ignore the marks
      {"x", 7, 0x3F, false, 0},
  };
  for (const Case& c : cases) {
    // Record layout as these tests use it: byte 0 is the length, byte 1 the line, byte 2 the
    // alignment, byte 3 the colour, and the text starts at byte 4.
    uint8_t record[OverlayText::kSize] = {};
    const size_t n = std::strlen(c.text);
    record[0] = static_cast<uint8_t>(n);
    record[2] = c.alignment;
    std::memcpy(record + 4, c.text, n);
    uint8_t block[OverlayBlock::kSize] = {};
    // The record goes at the start of an otherwise zeroed block, so Text(0) reads it and the other
    // texts are empty.
    std::memcpy(block, record, sizeof record);
    uint8_t switches[kOverlaySwitchCount];
    // Bit k of show becomes switches[k]: show 0x04 gives {0, 0, 1, 0, ...}, which is the E switch
    // alone.
    for (int k = 0; k < kOverlaySwitchCount; ++k) switches[k] = (c.show >> k) & 1;
    // Preset to a value no case expects, so a format that is never written fails the check.
    uint32_t format = 0xFFFF;
    EXPECT_EQ(OverlayTextFormat(OverlayBlock(block).Text(0), switches, &format), c.drawn)
        << c.text << " alignment " << int(c.alignment) << " show " << int(c.show);
    // The format is compared only for drawn texts; for dropped texts its value is not checked.
    if (c.drawn) {
      EXPECT_EQ(format, c.format) << c.text;
    }
  }
}

TEST_F(Painter, LineNumberThreeIsTheFourthTextLine) {
  SetSwitches(0x00);
  SetText(0, "Line3", 3, 0, 0);
  PaintPicture(*vs, false);
  const Rect red = Box(kRed);
  ASSERT_NE(red.left, INT_MAX);
  EXPECT_GE(red.top, 3 * line_height);
  EXPECT_LT(red.bottom, 4 * line_height);
  EXPECT_GE(red.left, 1) << "drawn one pixel in from the left edge";
  EXPECT_LT(red.left, 4);
}

// "HALO" holds none of the marks, so it is drawn with the LAN, E and MD switches off. 0x11 shows
// right texts and the status line, and 0x31 adds the halo bit 0x20.
TEST_F(Painter, HaloOutlinesEveryTextInWhite) {
  SetText(0, "HALO", 1, 0, 0);
  SetText(1, "right", 2, 1, 3);
  vs->status_text.Assign("fps=9");
  for (uint8_t show : {uint8_t{0x11}, uint8_t{0x31}}) {
    SetSwitches(show);
    window.surface->Clear(0);
    PaintPicture(*vs, false);
    const bool halo = show & 0x20;
    EXPECT_EQ(Count(kWhite, Line(1)) > 20, halo) << "left text";
    EXPECT_EQ(Count(kWhite, Line(2)) > 20, halo) << "right text";
    // The band starts 2 rows above the status band so that the halo's upper edge is counted too.
    EXPECT_EQ(Count(kWhite, Rect{0, 480 - line_height - 2, 640, 480}) > 20, halo) << "status";
    EXPECT_GT(Count(kRed, Line(1)), 10) << "the text itself stays in its colour";
    EXPECT_GT(Count(kBlue, Rect{0, 480 - line_height, 640, 480}), 10);
  }
}

// The expected lines put width, height and frame_info[2] after the status text, separated by
// single blanks. They print height 112 as 120, and when stop_flag is 1 they replace everything
// with "permission deny".
TEST(StatusLine, SizesJpegLengthAndPermissionDeny) {
  auto vs = std::make_shared<ViewerState>();
  PictureSlot& slot = vs->pictures[0];
  struct Case {
    const char* status;
    int32_t w, h;
    uint32_t length;
    uint8_t stop;
    const char* line;
  } cases[] = {
      {"fps=25", 640, 480, 23456, 0, "fps=25 640 480 23456"},
      {"", 160, 112, 99, 0, " 160 120 99"},
      {"Connect to Server ... ", 704, 240, 0, 0, "Connect to Server ...  704 240 0"},
      {"fps=3", 160, 112, 9, 1, "permission deny"},
  };
  for (const Case& c : cases) {
    vs->status_text.Assign(c.status);
    slot.bitmap_info.width.store(c.w);
    slot.bitmap_info.height.store(c.h);
    slot.frame_info[2].store(c.length);
    vs->stop_flag.store(c.stop);
    char line[300];
    // The return value must equal the string length, not the buffer size.
    EXPECT_EQ(BuildStatusLine(*vs, slot, line, sizeof line), std::strlen(c.line));
    EXPECT_STREQ(line, c.line);
  }
  // A full status text still ends inside the buffer.
  vs->stop_flag.store(0);
  // 255 characters go into a 64-byte buffer: the line is cut to 63 characters, and the return
  // value reports that length.
  vs->status_text.Assign(std::string(255, 'x').c_str());
  char small[64];
  EXPECT_EQ(BuildStatusLine(*vs, slot, small, sizeof small), sizeof small - 1);
  EXPECT_EQ(small[sizeof small - 1], 0);
}

// ---- Hostile overlay blocks -------------------------------------------------------------------

TEST(OverlayBlockBounds, RecordsAreReadInsideTheBlockOnly) {
  // Exactly 192 bytes on the heap, so that a read past the block is an address error.
  std::vector<uint8_t> block(OverlayBlock::kSize, 0xFF);
  // With every byte 0xFF, each text's length byte and line byte read 255, so the expected 30 and 4
  // are the bounded values.
  const OverlayBlock b(block.data());
  for (int i = 0; i < OverlayBlock::kTextCount; ++i) {
    const OverlayText t = b.Text(i);
    EXPECT_EQ(t.DrawnLength(), 30u);
    EXPECT_EQ(t.DrawnLine(), 4u);
    char text[256];
    ASSERT_EQ(BuildOverlayLine(t, text), 34u);
    EXPECT_EQ(std::string(text, 4), "\n\n\n\n");
    EXPECT_EQ(std::string(text + 4, 30), std::string(30, '\xFF'));
    EXPECT_EQ(text[34], 0);
  }
  for (int i = 0; i < OverlayBlock::kMarkCount; ++i) {
    // A mark made of all-ones bytes counts as present, with its corners at 65535, far outside any
    // window.
    const RegionMark m = b.Mark(i);
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.x2, 65535);
  }
  ColorRef c;
  // Colour index 0xFF is rejected rather than mapped to a colour.
  EXPECT_FALSE(OverlayColour(0xFF, &c));
}

// A first paint with the fixture's overlay block gives the reference pixels; after every block
// byte is set to 0xFF, the repaint must match them pixel for pixel.
TEST_F(Painter, BlockOfAllOnesDrawsNothingBeyondThePicture) {
  SetSwitches(0x3F);
  PaintPicture(*vs, true);
  const std::vector<uint32_t> plain = Pixels();
  std::memset(Overlay(), 0xFF, OverlayBlock::kSize);
  window.surface->Clear(0);
  PaintPicture(*vs, true);
  // Alignment 255 is never drawn; region corners at 65535 lie outside the window.
  EXPECT_EQ(Pixels(), plain);
}

TEST_F(Painter, OversizedLengthsAndLineNumbersAreDrawnBounded) {
  SetSwitches(0x00);
  for (int i = 0; i < 4; ++i) {
    uint8_t* r = Overlay() + OverlayText::kSize * i;
    r[0] = 255;
    r[1] = 200;
    r[2] = 2;  // centred: always drawn
    // Only record 0 is red, so the red box measures that record alone.
    r[3] = static_cast<uint8_t>(i == 0 ? 0 : 9);
    std::memset(r + 4, 'W', OverlayText::kTextBytes);
  }
  PaintPicture(*vs, false);
  const Rect red = Box(kRed);
  ASSERT_NE(red.left, INT_MAX);
  EXPECT_GE(red.top, 4 * line_height) << "line 200 is drawn on the last line, line 4";
  EXPECT_LT(red.bottom, 5 * line_height);
  // 30 characters, not 255: the text ends with its record.
  Rect measure{0, 0, 0, 0};
  // DT_CALCRECT only measures: measure.right becomes the width of 30 'W's in the current font, and
  // nothing is drawn.
  DrawTextA(dc, std::string(30, 'W').c_str(), 30, &measure, DT_CALCRECT | DT_SINGLELINE);
  // The red box may exceed the measured width by 2 pixels or fall 8 short, a range that rules out
  // 255 drawn characters.
  EXPECT_LE(red.right - red.left + 1, measure.right + 2);
  EXPECT_GE(red.right - red.left + 1, measure.right - 8);
}

// ---- Region marks -----------------------------------------------------------------------------

TEST_F(Painter, RegionMarksAreOutlinedInTheirColoursWhileNoSelectionRuns) {
  // SetMark takes the mark index, then the colour (0 red, 2 blue), then two corners.
  SetMark(0, 0, 10, 20, 110, 90);     // red
  SetMark(1, 2, 300, 300, 200, 250);  // blue, corners reversed
  PaintPicture(*vs, true);
  ExpectBox(kRed, Rect{10, 20, 110, 90});
  EXPECT_EQ(Count(kRed, Rect{11, 21, 110, 90}), 0) << "an outline, not a fill";
  // Both corners are included: the top and bottom rows run from x 10 to 110, 101 pixels each, and
  // the sides cover rows 21 to 89, 69 pixels each.
  EXPECT_EQ(Count(kRed, Rect{0, 0, 640, 480}), 2 * 101 + 2 * 69);
  // Reversed corners must give the same outline as ordered ones.
  ExpectBox(kBlue, Rect{200, 250, 300, 300});

  // While a selection is armed the marks make way.
  vs->drag_state.store(1);
  window.surface->Clear(0);
  PaintPicture(*vs, true);
  EXPECT_EQ(Count(kRed, Rect{0, 0, 640, 480}), 0);
}

// ---- Selection --------------------------------------------------------------------------------

TEST_F(Painter, ReversedRegionSelectionIsDrawnStoredAndAppliedOnePixelWide) {
  // view_mode 2 with drag_state 3 is a finished region drag, dragged leftwards from (200, 100) to
  // (100, 300).
  vs->view_mode.store(2);
  vs->drag_state.store(3);
  vs->drag_start_x.store(200);
  vs->drag_start_y.store(100);
  vs->drag_end_x.store(100);  // dragged right to left
  vs->drag_end_y.store(300);
  PaintPicture(*vs, false);
  // A leftward drag collapses to a one-pixel-wide selection at the start column, 200 + 1 = 201,
  // while the y end is kept.
  EXPECT_EQ(vs->drag_end_x.load(), 201);
  EXPECT_EQ(vs->drag_end_y.load(), 300);
  // Selections and bands are drawn by inverting, so on the grey picture they show as grey XOR
  // white.
  const ColorRef inverted = kGrey ^ 0xFFFFFF;
  EXPECT_EQ(Count(inverted, Rect{200, 100, 201, 300}), 200) << "column 200, rows 100..299";
  EXPECT_EQ(Count(inverted, Rect{0, 0, 640, 480}), 200) << "nothing else";
  // The complete selection becomes the pending region command.
  EXPECT_EQ(vs->drag_state.load(), 0);
  EXPECT_EQ(vs->view_mode.load(), 1002);
  PaintPicture(*vs, false);
  EXPECT_EQ(vs->view_mode.load(), 0) << "applied to a picture wider than 160";
}

// The pending command 1003 must survive paints while the picture is 160 wide, and must be applied,
// returning to 0, once the picture is 176 wide.
TEST_F(Painter, RegionSelectionWaitsWhileThePictureIsTooNarrow) {
  FillPicture(160, 120, [](int32_t, int32_t) { return kGrey; });
  vs->view_mode.store(1003);
  for (int i = 0; i < 3; ++i) {
    PaintPicture(*vs, false);
    EXPECT_EQ(vs->view_mode.load(), 1003);
  }
  FillPicture(176, 144, [](int32_t, int32_t) { return kGrey; });
  PaintPicture(*vs, false);
  EXPECT_EQ(vs->view_mode.load(), 0);
}

// With the start at (100, 100) in the 640 x 480 view, each case gives the end point the painter
// should store while the drag is still running.
TEST_F(Painter, EndPointCorrections) {
  struct Case {
    int32_t sx, sy, ex, ey;
    int32_t want_x, want_y;
  } cases[] = {
      {100, 100, 300, 200, 300, 200},      // as dragged
      {100, 100, 65535, 65530, 101, 101},  // captured mouse left of and above the window
      {100, 100, 60001, 60000, 101, 480},  // 60000 itself is a position (limited to the view)
      {100, 100, 900, 700, 640, 480},      // beyond the view: its right and bottom edges
      {100, 100, 100, 100, 100, 100},      // no size
      {INT32_MAX, 100, 0, 200, 640, 200},  // a start no mouse gives: no overflow
  };
  // As the expectations show, ends above 60000 are read as a captured mouse past the left or top
  // edge and become start + 1, which is 101. Other large values, 60000 included, are clamped to
  // the view's 640 and 480.
  for (const Case& c : cases) {
    vs->view_mode.store(1);
    vs->drag_state.store(2);
    vs->drag_start_x.store(c.sx);
    vs->drag_start_y.store(c.sy);
    vs->drag_end_x.store(c.ex);
    vs->drag_end_y.store(c.ey);
    PaintPicture(*vs, false);
    EXPECT_EQ(vs->drag_end_x.load(), c.want_x) << c.ex << "," << c.ey;
    EXPECT_EQ(vs->drag_end_y.load(), c.want_y) << c.ex << "," << c.ey;
    EXPECT_EQ(vs->drag_state.load(), 2) << "still dragging";
  }
}

// The drag from (100, 100) to (115, 140) gives a band whose outline runs from 100 to 114 and from
// 100 to 139, one short of the end point on each axis.
TEST_F(Painter, RubberBandIsInvertedWhileDraggingOnly) {
  vs->view_mode.store(1);
  vs->drag_state.store(2);
  vs->drag_start_x.store(100);
  vs->drag_start_y.store(100);
  vs->drag_end_x.store(115);  // a 15 x 40 drag
  vs->drag_end_y.store(140);
  PaintPicture(*vs, true);
  const ColorRef inverted = kGrey ^ 0xFFFFFF;
  ExpectBox(inverted, Rect{100, 100, 114, 139});
  EXPECT_EQ(Count(inverted, Rect{101, 101, 114, 139}), 0) << "the null brush leaves the inside";
}

// A 15 x 40 zoom drag is given back as armed (the mouse handler's rule); the painter then draws
// the whole picture, no band, and keeps zoom armed. A 16 x 16 one becomes the zoom view.
TEST_F(Painter, ZoomDragTooSmallStaysArmedLargeEnoughZooms) {
  // Each pixel encodes its x in red and its y in green (low bytes), so At() reads back which
  // picture pixel landed on a window pixel.
  FillPicture(640, 480,
              [](int32_t x, int32_t y) { return ColorRef((x & 0xFF) | (y & 0xFF) << 8); });
  vs->view_mode.store(1);
  vs->drag_start_x.store(100);
  vs->drag_start_y.store(100);
  vs->drag_end_x.store(115);
  vs->drag_end_y.store(140);
  // The small drag is set up as already re-armed, state 1, with no drag running.
  vs->drag_state.store(1);  // re-armed after the small drag
  PaintPicture(*vs, false);
  EXPECT_EQ(vs->view_mode.load(), 1);
  EXPECT_EQ(vs->drag_state.load(), 1);
  EXPECT_EQ(At(100, 100), ColorRef(100 | 100 << 8)) << "no band, the whole picture";
  // Picture and window are both 640 x 480, so pixel 639 maps to itself: 639 & 0xFF = 127.
  EXPECT_EQ(At(639, 479), ColorRef(127 | (479 & 0xFF) << 8));

  vs->drag_end_x.store(116);
  vs->drag_end_y.store(116);
  // A finished 16 x 16 zoom drag turns mode 1 into 1001 and clears drag_state; the zoom is drawn
  // from the next paint on.
  vs->drag_state.store(3);
  PaintPicture(*vs, false);
  EXPECT_EQ(vs->view_mode.load(), 1001);
  EXPECT_EQ(vs->drag_state.load(), 0);
  PaintPicture(*vs, false);
  // 16 x 16 picture pixels fill the window, 40 window pixels per picture pixel.
  EXPECT_EQ(At(0, 0), ColorRef(100 | 100 << 8));
  EXPECT_EQ(At(639, 479), ColorRef(115 | 115 << 8));
  // A 640 x 480 window over 16 picture pixels gives 40 columns and 30 rows per picture pixel, so
  // (40, 30) shows picture pixel (101, 101).
  EXPECT_EQ(At(40, 30), ColorRef(101 | 101 << 8));
  PaintPicture(*vs, false);
  EXPECT_EQ(vs->view_mode.load(), 1001) << "the zoom view stays";
}

// The zoom rectangle here spans x 100 to 259 and y 300 to 419, which is 160 x 120; the table gives
// the picture rows the window must show.
TEST_F(Painter, ZoomViewHalvesVerticalMeasuresOfFieldPictures) {
  struct Case {
    uint16_t format;
    int32_t w, h;
    int32_t top_row;  // picture row (from the top) shown in the window's top row
    int32_t rows;     // picture rows that fill the window
  } cases[] = {
      {8, 704, 240, 150, 60}, {8, 640, 240, 150, 60}, {8, 640, 480, 300, 120},
      {5, 640, 240, 60, 120}, {8, 320, 240, 60, 120},
  };
  // For format 8 with 240 rows, at 704 or 640 wide, the vertical measures 300 and 120 are halved
  // to 150 and 60. A 480-row picture keeps them. Format 5, or a 320-wide picture, is expected to
  // show 120 rows starting at row 60.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.w << "x" << c.h);
    // y << 8 keeps all of y above the red byte, so rows past 255 stay distinguishable.
    FillPicture(c.w, c.h, [](int32_t x, int32_t y) { return ColorRef(x & 0xFF) | (y << 8); });
    vs->picture_format.store(c.format);
    vs->view_mode.store(1001);
    vs->drag_start_x.store(100);
    vs->drag_start_y.store(300);
    vs->drag_end_x.store(260);
    vs->drag_end_y.store(420);
    PaintPicture(*vs, false);
    EXPECT_EQ(At(0, 0), ColorRef(100 | c.top_row << 8));
    EXPECT_EQ(At(639, 479), ColorRef(259 & 0xFF) | ColorRef(c.top_row + c.rows - 1) << 8);
  }
}

// ---- Flashes ------------------------------------------------------------------------------------

TEST_F(Painter, PendingSnapshotAndMotionMarkFlashThePictureInverted) {
  // While snapshot_request is 1, every paint is inverted. A motion_event gives one inverted paint,
  // and that paint resets it to 0.
  const ColorRef inverted = kGrey ^ 0xFFFFFF;
  vs->snapshot_request.store(1);
  PaintPicture(*vs, true);
  EXPECT_EQ(At(320, 240), inverted);
  vs->snapshot_request.store(0);
  PaintPicture(*vs, true);
  EXPECT_EQ(At(320, 240), kGrey);
  vs->motion_event.store(1);
  PaintPicture(*vs, false);
  EXPECT_EQ(At(320, 240), inverted);
  EXPECT_EQ(vs->motion_event.load(), 0) << "one flash per marked frame";
  PaintPicture(*vs, false);
  EXPECT_EQ(At(320, 240), kGrey);
}

// ---- Where the picture goes
// ----------------------------------------------------------------------

TEST_F(Painter, PictureFillsViewRectSetFromTheClientWhenEmpty) {
  // view_rect starts empty here, so the paint sets it to the 640 x 480 client area and stretches
  // the 320 x 240 picture twofold.
  FillPicture(320, 240, [](int32_t x, int32_t y) { return ColorRef(x & 0xFF) | (y << 8); });
  PaintPicture(*vs, false);
  const Rect v = vs->view_rect.Load();
  EXPECT_EQ(v.right, 640);
  EXPECT_EQ(v.bottom, 480);
  EXPECT_EQ(At(639, 479), ColorRef(319 & 0xFF) | (239 << 8)) << "stretched twice as large";
  // With the view limited to 320 x 240, the picture is drawn one to one and the rest of the
  // cleared window stays black.
  vs->view_rect.Store(Rect{0, 0, 320, 240});
  window.surface->Clear(0);
  PaintPicture(*vs, false);
  EXPECT_EQ(At(319, 239), ColorRef(319 & 0xFF) | (239 << 8));
  EXPECT_EQ(At(320, 240), ColorRef(0)) << "outside view_rect nothing is drawn";
}

// A claimed 65535 x 65535 picture is larger than the slot's pixels, so the paint must skip it and
// leave the cleared window black.
TEST_F(Painter, PicturesBeyondTheSlotAreReadWithinIt) {
  PictureSlot& slot = vs->pictures[0];
  slot.bitmap_info.width.store(65535);
  slot.bitmap_info.height.store(65535);
  window.surface->Clear(0);
  PaintPicture(*vs, false);  // address errors would show under the sanitizers
  EXPECT_EQ(At(320, 240), ColorRef(0)) << "a picture larger than the slot is not drawn";
}

// ---- One painter at a time
// -----------------------------------------------------------------------

TEST_F(Painter, SecondPainterWaitsForTheFirst) {
  // Runs once without the process-wide paint lock and once with a local one installed, then
  // restores the previous pointer.
  for (bool process_lock : {false, true}) {
    SCOPED_TRACE(process_lock ? "viewers running" : "no viewer running");
    CriticalSection lock;
    CriticalSection* const before = Viewers().paint_lock.load();
    Viewers().paint_lock.store(process_lock ? &lock : nullptr);
    window.surface->Clear(0);
    // The second painter raises the count to 2 on entry and must wait until the simulated first
    // painter drops it.
    vs->paint_count.store(1);  // another painter of this viewer is in progress
    std::thread second([&] { PaintPicture(*vs, false); });
    // Waits up to 5000 ms for the second painter to register.
    EXPECT_TRUE(test::WaitFor([&] { return vs->paint_count.load() == 2; }, 5000));
    EXPECT_EQ(At(320, 240), ColorRef(0)) << "nothing painted while the first one paints";
    // Dropping the simulated painter lets the waiting one draw and leave, which brings the count
    // to 0.
    vs->paint_count.fetch_sub(1);  // the first one ends
    EXPECT_TRUE(test::WaitFor([&] { return vs->paint_count.load() == 0; }, 5000));
    second.join();
    EXPECT_EQ(At(320, 240), kGrey);
    Viewers().paint_lock.store(before);
  }
}

// ---- Idle paint and RequestRepaint -------------------------------------------------------------

TEST_F(Painter, IdlePaintShowsTheStatusCentredOnBlack) {
  // The window is filled with 0x123456 first, so the test can see that the idle paint covers every
  // pixel.
  vs->video_on.store(1);
  vs->status_text.Assign("Connect to Server ... ");
  window.surface->Clear(0x123456);
  PaintIdle(*vs);
  EXPECT_EQ(Count(0x123456, Rect{0, 0, 640, 480}), 0);
  const Rect text = Box(kWhite);
  ASSERT_NE(text.left, INT_MAX);
  // The trailing blank takes room too, so the ink sits half a blank left of the middle.
  EXPECT_NEAR((text.left + text.right) / 2, 317, 3);
  EXPECT_LE(text.bottom, 240 + 4) << "on the baseline through the middle";
  EXPECT_GE(text.top, 240 - line_height);
  // The top 200 rows lie above the text and must be plain black.
  EXPECT_EQ(Count(0, Rect{0, 0, 640, 200}), 640 * 200);
}

TEST_F(Painter, RequestRepaintInvalidatesVideoWindow) {
  // Each RequestRepaint must invalidate the fixture window exactly once.
  const uint32_t before = window.invalidations.load();
  RequestRepaint(*vs);
  EXPECT_EQ(window.invalidations.load(), before + 1);
  // With video_window null, the call must return without doing anything.
  vs->video_window = nullptr;
  RequestRepaint(*vs);  // no window: nothing to do
}

}  // namespace
}  // namespace ovix
