/*
 * Tests the font and text layer: which font file each weight uses, text metrics of the default and
 * created fonts, the glyph table for control and Latin-1 bytes, face sharing, and how DrawTextA
 * and TextOutA place, break, underline, fill and clip text. The Text fixture repaints a black
 * 200x100 surface before each drawing, so the lit-pixel box taken afterwards covers only that
 * text. Expected positions are derived from the selected font's metrics, not fixed pixel numbers.
 * The last test feeds huge, odd and off-surface input and checks that nothing outside the surface
 * changes.
 */
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "framework/gdi.h"
#include "tests/framework/gdi_canvas.h"

namespace ovix {
namespace {

TEST(Font, FacesAreDejaVuSansAtTheCellHeightAndWidthAsked) {
  EXPECT_NE(FindFontFile(FW_NORMAL).find("DejaVuSans"), std::string::npos);
  EXPECT_NE(FindFontFile(FW_BOLD).find("DejaVuSans-Bold"), std::string::npos);

  Surface s(4, 4);
  DeviceContext dc(&s);
  TextMetric tm;
  ASSERT_TRUE(GetTextMetrics(&dc, &tm));
  // A fresh context carries the default font with a 16-pixel cell, split into ascent and descent
  // with no remainder.
  EXPECT_EQ(tm.height, 16) << "the system font's cell";
  EXPECT_EQ(tm.ascent + tm.descent, tm.height);

  // The placeholder picture's font: "System", 12 high and 12 wide.
  GdiHandle font = CreateFontA(12, 12, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN, "System");
  // The old font is put back before the created fonts are deleted, so neither is still selected in
  // dc.
  const GdiHandle old = SelectObject(&dc, font);
  ASSERT_TRUE(GetTextMetrics(&dc, &tm));
  EXPECT_EQ(tm.height, 12);
  // Width 12 was asked, so the average may differ by one pixel from rounding.
  EXPECT_NEAR(tm.ave_char_width, 12, 1);
  EXPECT_GE(tm.max_char_width, tm.ave_char_width);

  // A negative height asks for a 20-pixel em, so internal leading is what the cell adds above it:
  // a 23-pixel cell gives 3.
  GdiHandle em = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Shell Dlg");
  SelectObject(&dc, em);
  ASSERT_TRUE(GetTextMetrics(&dc, &tm));
  EXPECT_GT(tm.height, 20) << "a negative height is the em, the cell is taller";
  EXPECT_EQ(tm.internal_leading, tm.height - 20);
  EXPECT_EQ(tm.weight, 700);

  SelectObject(&dc, old);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(em));
}

TEST(Font, ControlBytesTakeNoRoomAndLatin1BytesHaveGlyphs) {
  // The second request below differs only in its name and must return the same pointer, so that
  // name does not select a different face.
  const auto face = FontFace::Get(FontRequest{16, 0, FW_NORMAL, true, "System"});
  ASSERT_TRUE(face->loaded());
  // C0 controls, DEL and the C1 range 0x80–0x9F give zero advance and an empty bitmap.
  for (unsigned b : {0x00u, 0x01u, 0x09u, 0x1Fu, 0x7Fu, 0x80u, 0x9Fu}) {
    EXPECT_EQ(face->GlyphOf(uint8_t(b)).advance, 0) << b;
    EXPECT_EQ(face->GlyphOf(uint8_t(b)).rows, 0) << b;
  }
  for (unsigned b : {0x41u, 0xE9u, 0xFFu, 0xC4u}) {
    EXPECT_GT(face->GlyphOf(uint8_t(b)).advance, 0) << b;
    EXPECT_GT(face->GlyphOf(uint8_t(b)).rows, 0) << b;
  }
  // A second request is the same face, not a new rasterisation.
  EXPECT_EQ(FontFace::Get(FontRequest{16, 0, FW_NORMAL, true, "Arial"}), face);
}

// The placeholder picture's steps: a memory context on a black bitmap of (length x widest
// character) by (height + external leading), white text at (0, 0), read back bottom-up; the
// lit pixels go to column 20 + x, row 50 + y of a 160x120 picture, which the word must fit.
TEST(Font, PlaceholderWordFitsItsPictureFromColumn20) {
  GdiHandle font = CreateFontA(12, 12, 0, 0, FW_DONTCARE, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_ROMAN, "System");
  // A 1x1 context exists only to read the metrics, because the real bitmap's size depends on them.
  Surface probe(1, 1);
  DeviceContext measure(&probe);
  SelectObject(&measure, font);
  TextMetric tm;
  GetTextMetrics(&measure, &tm);
  // Five characters of "empty" at the widest advance: a maximum width of 13 gives 65 columns.
  Surface bitmap(5 * tm.max_char_width, tm.height + tm.external_leading);
  DeviceContext dc(&bitmap);
  const GdiHandle old = SelectObject(&dc, font);
  SetBkMode(&dc, TRANSPARENT);
  SetTextColor(&dc, 0xFFFFFF);
  TextOutA(&dc, 0, 0, "empty", 5);
  SelectObject(&dc, old);
  // Three bytes per pixel with no row padding; the call must report every row as read.
  std::vector<uint8_t> bits(size_t(bitmap.width()) * bitmap.height() * 3);
  ASSERT_EQ(GetDIBits(&dc, bits.data(), bits.size()), bitmap.height());
  int right = -1, bottom = -1, lit = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    // Rows come back bottom-up, so screen row y is stored row height-1-y.
    const uint8_t* row = &bits[size_t(bitmap.height() - 1 - y) * bitmap.width() * 3];
    for (int x = 0; x < bitmap.width(); ++x) {
      // Black is the background; any non-zero channel counts as lit.
      if (row[3 * x] + row[3 * x + 1] + row[3 * x + 2] == 0) continue;
      ++lit;
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_GT(lit, 60);
  EXPECT_LT(20 + right, 160);
  // The bottom must stay above row 119, the picture's last row.
  EXPECT_LT(50 + bottom, 119);
  // Selecting the stock font frees the created font from measure before it is deleted.
  SelectObject(&measure, GetStockObject(SYSTEM_FONT));
  EXPECT_TRUE(DeleteObject(font));
}

// Each Draw gives a fresh black 200x100 surface with white, transparent text and returns the box
// of lit pixels; a left of INT_MAX means nothing was drawn.
class Text : public Canvas {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() {
    Make(200, 100);
    surface->Clear(0);
    SetTextColor(dc.get(), 0xFFFFFF);
    SetBkMode(dc.get(), TRANSPARENT);
  }
  // r is taken by value, so DrawTextA may change its copy without touching the caller's rectangle.
  Rect Draw(const std::string& text, uint32_t format, Rect r = Rect{10, 10, 190, 90}) {
    Fresh();
    DrawTextA(dc.get(), text.data(), static_cast<int>(text.size()), &r, format);
    return Box(0);
  }
  int LineHeight() {
    TextMetric tm;
    GetTextMetrics(dc.get(), &tm);
    return tm.height;
  }
  int Descent() {
    TextMetric tm;
    GetTextMetrics(dc.get(), &tm);
    return tm.descent;
  }
};

TEST_F(Text, DrawTextPlacesTheTextByTheEdgesTheFormatNames) {
  const int lh = LineHeight();
  const Rect top = Draw("HH", DT_LEFT);
  ASSERT_NE(top.left, INT_MAX) << "nothing drawn";
  EXPECT_GE(top.left, 10);
  // Up to two pixels of left bearing are allowed before the first stroke.
  EXPECT_LE(top.left, 12);
  EXPECT_GE(top.top, 10);
  EXPECT_LT(top.bottom, 10 + lh);

  const Rect right = Draw("HH", DT_RIGHT);
  // The right edge is the last lit column, at most 3 columns inside the rectangle's exclusive edge
  // 190.
  EXPECT_LE(right.right, 189);
  EXPECT_GE(right.right, 187);
  EXPECT_EQ(right.top, top.top);

  const Rect centre = Draw("HH", DT_CENTER);
  EXPECT_NEAR((centre.left + centre.right) / 2.0, 100, 1.5);
  EXPECT_EQ(right.right - right.left, centre.right - centre.left);

  // Single line: the cell sits on the bottom edge, or in the middle; the glyphs move with it.
  const Rect bottom = Draw("HH", DT_SINGLELINE | DT_BOTTOM);
  // The rectangle is 80 high, so bottom alignment moves the cell down by 80 - lh: with lh 16, that
  // is 64.
  EXPECT_EQ(bottom.top - top.top, 80 - lh);
  // The lowest lit row is the one just above the descent.
  EXPECT_EQ(bottom.bottom, 90 - Descent() - 1) << "H stands on the baseline";
  const Rect middle = Draw("HH", DT_SINGLELINE | DT_VCENTER);
  // Integer halving: with lh 16 the cell moves down (80-16)/2 = 32.
  EXPECT_EQ(middle.top - top.top, (80 - lh) / 2);
  EXPECT_EQ(middle.left, top.left);
}

TEST_F(Text, NewlinesStartLinesOfTheFontsHeightEachAlignedOnItsOwn) {
  const int lh = LineHeight();
  const Rect one = Draw("HH", DT_LEFT);
  // LF, CR and CRLF are one break each, while LF followed by CR is two: "\n\r\n\r" is LF, CRLF,
  // CR, three breaks.
  for (const std::string prefix : {"\n\n\n", "\r\n\r\n\r\n", "\r\r\r", "\n\r\n\r"}) {
    const Rect fourth = Draw(prefix + "HH", DT_LEFT);
    EXPECT_EQ(fourth.top, one.top + 3 * lh);
    EXPECT_EQ(fourth.left, one.left);
    EXPECT_EQ(fourth.right, one.right);
  }
  // Each line is aligned by itself: both lines of a right-aligned text end at the same column.
  Draw("H\nHHHH", DT_RIGHT);
  int right_of_line[2] = {-1, -1};
  for (int y = 10; y < 10 + 2 * lh; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Each row's line is (y-10)/lh: with lh 16, row 27 belongs to the second line.
      if (At(x, y) != 0) right_of_line[(y - 10) / lh] = std::max(right_of_line[(y - 10) / lh], x);
    }
  }
  // Above 150 proves the lines ended near the right edge instead of starting at the left.
  EXPECT_GT(right_of_line[0], 150);
  EXPECT_EQ(right_of_line[0], right_of_line[1]);
  // A single line does not break: the newline takes no room.
  const Rect single = Draw("HH\nHH", DT_SINGLELINE);
  const Rect four = Draw("HHHH", DT_SINGLELINE);
  EXPECT_EQ(single.right, four.right);
  EXPECT_EQ(single.bottom, four.bottom);

  Rect measure{10, 10, 10, 10};
  // The trailing newline adds no line: two lines are counted and the returned height is 2 * lh.
  EXPECT_EQ(DrawTextA(dc.get(), "H\nHHHH\n", -1, &measure, DT_CALCRECT), 2 * lh);
  EXPECT_EQ(measure.bottom, 10 + 2 * lh);
  Rect widest{0, 0, 0, 0};
  DrawTextA(dc.get(), "HHHH", -1, &widest, DT_CALCRECT);
  EXPECT_EQ(measure.right - 10, widest.right);
  // More than 20 pixels means each H is wider than 5.
  EXPECT_GT(widest.right, 4 * 5);
}

TEST_F(Text, TextOutAlignsOnTheBaselineAndTheCentre) {
  TextMetric tm;
  GetTextMetrics(dc.get(), &tm);
  SetTextAlign(dc.get(), TA_CENTER | TA_BASELINE);
  TextOutA(dc.get(), 100, 50, "HHH", 3);
  Rect box = Box(0);
  // At y 50 with baseline alignment, H stands on row 49.
  EXPECT_EQ(box.bottom, 49);
  EXPECT_NEAR((box.left + box.right) / 2.0, 100, 1.5);

  Fresh();
  SetTextAlign(dc.get(), TA_LEFT | TA_TOP);
  TextOutA(dc.get(), 10, 10, "HHH", 3);
  box = Box(0);
  // Top alignment puts the baseline at 10 + ascent, so H's lowest row is one above it.
  EXPECT_EQ(box.bottom, 10 + tm.ascent - 1);
  EXPECT_LE(box.left, 12);

  Fresh();
  SetTextAlign(dc.get(), TA_RIGHT | TA_BOTTOM);
  TextOutA(dc.get(), 100, 50, "HHH", 3);
  box = Box(0);
  // Bottom alignment puts the cell's bottom at 50, so the baseline is at 50 - descent.
  EXPECT_EQ(box.bottom, 50 - tm.descent - 1);
  EXPECT_LE(box.right, 99);
  EXPECT_GE(box.right, 97);
}

TEST_F(Text, OpaqueBackgroundFillsTheTextCell) {
  const int lh = LineHeight();
  SetBkMode(dc.get(), OPAQUE);
  SetBkColor(dc.get(), 0x0000FF);
  Rect r{10, 10, 190, 90};
  DrawTextA(dc.get(), "HH", 2, &r, DT_LEFT);
  const Rect box = Box(0);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.bottom, 10 + lh - 1);
  // The whole cell is filled, including the top-left corner that no glyph covers.
  EXPECT_EQ(At(10, 10), PixelOf(0x0000FF));
}

TEST_F(Text, AnAmpersandUnderlinesTheNextCharacterUnlessPrefixesAreOff) {
  TextMetric tm;
  GetTextMetrics(dc.get(), &tm);
  const Rect doubled = Draw("a&&b", DT_LEFT);
  const std::vector<uint32_t> with_prefix = Snapshot();
  const Rect plain = Draw("a&b", DT_LEFT | DT_NOPREFIX);
  // "a&&b" with prefixes must equal "a&b" without them, pixel for pixel.
  EXPECT_EQ(Snapshot(), with_prefix) << "&& shows one &";
  EXPECT_EQ(doubled.right, plain.right);

  Draw("HH", DT_LEFT);
  const std::vector<uint32_t> no_underline = Snapshot();
  Draw("H&H", DT_LEFT);
  // The underline goes on the first row below the baseline.
  const int baseline = 10 + tm.ascent;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Every pixel that differs from plain "HH" must lie on the underline row.
      if (At(x, y) != no_underline[size_t(y) * 200 + x]) {
        EXPECT_EQ(y, baseline + 1) << x;
      }
    }
  }
  EXPECT_NE(Snapshot(), no_underline);
}

TEST_F(Text, DrawTextClipsToItsRectangleUnlessToldNot) {
  const std::string long_text(100, 'W');
  Rect box = Draw(long_text, DT_LEFT, Rect{10, 10, 20, 90});
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 19);
  box = Draw(long_text, DT_LEFT | DT_NOCLIP, Rect{10, 10, 20, 90});
  // DT_NOCLIP lets the text run to the surface's last column.
  EXPECT_EQ(box.right, 199);
}

TEST_F(Text, UnsmoothedTextUsesOnlyTheTextColour) {
  GdiHandle font =
      CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, "System");
  const GdiHandle old = SelectObject(dc.get(), font);
  Rect r{10, 10, 190, 90};
  DrawTextA(dc.get(), "Weg 0xFF \xFF\xE9", -1, &r, DT_LEFT);
  std::set<uint32_t> colours;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) colours.insert(At(x, y));
  }
  // Only black and white: no blended shades at glyph edges.
  EXPECT_EQ(colours, (std::set<uint32_t>{0, 0xFFFFFF}));
  SelectObject(dc.get(), old);
  DeleteObject(font);
}

// Camera texts are hostile: any bytes, any length, any rectangle. Nothing may be written outside
// the surface (the sanitizer builds check the memory), and a rectangle off the surface draws
// nothing.
TEST_F(Text, HostileStringsAndRectanglesDrawOnlyOnTheSurface) {
  const std::string ff(1 << 20, '\xFF');
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "\xFF\n";
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += char(i);
  // Full-range, inverted, far-off and edge-touching rectangles, whose arithmetic can overflow.
  const Rect rects[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
                        {-1000000000, 50, -999999990, 60},
                        {190, 95, INT_MAX, INT_MAX},
                        {0, 0, 200, 100}};
  const uint32_t formats[] = {DT_LEFT,
                              DT_RIGHT,
                              DT_CENTER,
                              DT_SINGLELINE | DT_BOTTOM,
                              DT_SINGLELINE | DT_VCENTER,
                              DT_RIGHT | DT_NOCLIP,
                              DT_CENTER | DT_NOCLIP | DT_SINGLELINE | DT_BOTTOM};
  // as_const makes all three pointers const std::string*, as the initializer list needs one type.
  for (const std::string* text : {&ff, &std::as_const(lines), &std::as_const(every_byte)}) {
    for (const Rect& r : rects) {
      for (uint32_t format : formats) {
        // DrawTextA may change the rectangle, so each call gets a fresh copy of r.
        Rect copy = r;
        DrawTextA(dc.get(), text->data(), static_cast<int>(text->size()), &copy, format);
      }
      TextOutA(dc.get(), r.left, r.top, text->data(), static_cast<int>(text->size()));
    }
  }
  // Off the surface, clipped: no change.
  Fresh();
  const std::vector<uint32_t> before = Snapshot();
  Rect below{0, 100, 200, INT_MAX};
  DrawTextA(dc.get(), ff.data(), static_cast<int>(ff.size()), &below, DT_CENTER);
  Rect left_of{INT_MIN, 0, 0, 100};
  DrawTextA(dc.get(), lines.data(), static_cast<int>(lines.size()), &left_of, DT_RIGHT);
  EXPECT_EQ(Changed(before), 0);
}

}  // namespace
}  // namespace ovix
