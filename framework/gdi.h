#pragma once
// Drawing for the control: a Surface of 32-bit BGRX pixels (what a window shows) and a
// DeviceContext that draws into it with the semantics of the Windows calls the painter makes:
// StretchDIBits from 24-bit pictures, DrawText/TextOut, pens, raster modes, Rectangle, FillRect
// and a read-back of the pixels. Colours are 0x00BBGGRR. Everything clips to the surface: no
// coordinate, rectangle, size or string can make a call write outside it.
//
// Differences from Windows, on purpose:
// - a 24-bit picture's rows are exactly width * 3 bytes (the control's own layout), not padded
//   to four bytes; a picture header's size_image, when not 0, bounds what is read;
// - every stretch mode is nearest neighbour (COLORONCOLOR); negative sizes draw nothing;
// - pens are one pixel wide whatever width they were made with;
// - control characters (below 0x20 and 0x7F..0x9F) take no room; in multi-line DrawText "\n",
//   "\r\n" and a lone "\r" end a line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/window.h"

namespace ovix {

using ColorRef = uint32_t;  // 0x00BBGGRR
constexpr ColorRef kInvalidColor = 0xFFFFFFFF;

constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return ColorRef{r} | (ColorRef{g} << 8) | (ColorRef{b} << 16);
}

// The pixels a window shows: rows top-down, each pixel the bytes blue, green, red, 0.
class Surface {
 public:
  // Larger windows are refused (the surface keeps its size) so that a bad size cannot exhaust
  // memory.
  static constexpr int32_t kMaxSide = 16384;

  Surface() = default;
  Surface(int32_t width, int32_t height) { Resize(width, height); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Held while the surface is painted or read. Recursive, so a painter can hold it across a
  // whole frame while each drawing call takes it again.
  std::recursive_mutex& mutex() const { return mutex_; }

  // New size, cleared to black; sizes of 0 or below give an empty surface. False (nothing
  // changed) above kMaxSide.
  bool Resize(int32_t width, int32_t height);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return width_ * 4; }  // bytes from one row to the next
  uint32_t* Row(int32_t y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Row(int32_t y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(pixels_.data()); }
  void Clear(ColorRef color);

 private:
  mutable std::recursive_mutex mutex_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> pixels_;
};

// A surface pixel from a colour, and back.
constexpr uint32_t PixelOf(ColorRef c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr ColorRef ColorOfPixel(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// Holds a surface's lock for a scope (the host while it presents, a painter for a frame).
class SurfaceLock {
 public:
  explicit SurfaceLock(const Surface& s) : hold_(s.mutex()) {}

 private:
  std::lock_guard<std::recursive_mutex> hold_;
};

// --- Constants, with their Windows names and values ------------------------------------------
// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// Stretch modes (all nearest neighbour here).
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// Raster operations of StretchDIBits.
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t DIB_RGB_COLORS = 0;
// Binary raster modes of pens and brushes.
constexpr int R2_BLACK = 1;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOP = 11;
constexpr int R2_COPYPEN = 13;
constexpr int R2_WHITE = 16;
// DrawText formats.
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
// TextOut alignment.
constexpr uint32_t TA_LEFT = 0;
constexpr uint32_t TA_TOP = 0;
constexpr uint32_t TA_RIGHT = 2;
constexpr uint32_t TA_CENTER = 6;
constexpr uint32_t TA_BOTTOM = 8;
constexpr uint32_t TA_BASELINE = 24;
// Pens, fonts.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr uint32_t ANSI_CHARSET = 0;
constexpr uint32_t OUT_DEFAULT_PRECIS = 0;
constexpr uint32_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint32_t DEFAULT_QUALITY = 0;
constexpr uint32_t NONANTIALIASED_QUALITY = 3;
constexpr uint32_t ANTIALIASED_QUALITY = 4;
constexpr uint32_t DEFAULT_PITCH = 0;
constexpr uint32_t FF_DONTCARE = 0;
constexpr uint32_t FF_ROMAN = 0x10;
constexpr uint32_t FF_SWISS = 0x20;
// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// --- Objects ----------------------------------------------------------------------------------
// A pen, brush or font. Pens and brushes come from fixed pools, so the painter's create, select
// and delete of a pen per region mark per frame allocates nothing.
struct GdiObject;
using GdiHandle = GdiObject*;

GdiHandle CreatePen(int style, int width, ColorRef color);  // nullptr when the pool is used up
GdiHandle CreateSolidBrush(ColorRef color);                 // nullptr when the pool is used up
// CreateFontA's arguments; escapement, orientation, italic, underline, strike-out, character
// set, precisions and family are accepted and not used. A quality of NONANTIALIASED_QUALITY
// draws without smoothing.
GdiHandle CreateFontA(int height, int width, int escapement, int orientation, int weight,
                      uint32_t italic, uint32_t underline, uint32_t strike_out, uint32_t charset,
                      uint32_t out_precision, uint32_t clip_precision, uint32_t quality,
                      uint32_t pitch_and_family, const char* face);
GdiHandle GetStockObject(int which);
// False for a stock object, for nullptr, and for an object still selected into a context (it
// then stays alive, as on Windows).
bool DeleteObject(GdiHandle object);

struct TextMetric {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internal_leading = 0;
  int32_t external_leading = 0;
  int32_t ave_char_width = 0;
  int32_t max_char_width = 0;
  int32_t weight = 0;
};

// The header of a 24-bit picture handed to StretchDIBits (the first fields of a
// BITMAPINFOHEADER). A positive height is a bottom-up picture.
struct BitmapInfoHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 24;
  uint32_t compression = 0;  // BI_RGB only
  uint32_t size_image = 0;   // bytes readable at the bits; 0: |height| * width * 3
};

// --- Device context ---------------------------------------------------------------------------
// One thread draws through a context at a time; the surface's lock is taken by every call.
struct DeviceContext {
  // A memory context on a surface of its own (a compatible DC with a bitmap selected).
  explicit DeviceContext(Surface* surface);
  // A window's context: its surface follows the window's client size.
  explicit DeviceContext(WindowHandle window);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  Surface* surface = nullptr;
  WindowHandle window = nullptr;
  ColorRef text_color = 0x000000;
  ColorRef bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  uint32_t text_align = TA_LEFT | TA_TOP;
  int32_t pos_x = 0;
  int32_t pos_y = 0;
  GdiHandle pen = nullptr;
  GdiHandle brush = nullptr;
  GdiHandle font = nullptr;
  // The stretch's column map, kept so that a paint of the same size allocates nothing.
  std::vector<int32_t> column_map;
  std::vector<uint32_t> row_buffer;
};

// The window's context for long use (the decode thread's), and its release.
DeviceContext* GetDC(WindowHandle window);
int ReleaseDC(WindowHandle window, DeviceContext* dc);

struct PaintStruct {
  DeviceContext* dc = nullptr;
  Rect paint;
};
// The window's paint context for one paint message; EndPaint gives it back.
DeviceContext* BeginPaint(WindowHandle window, PaintStruct* ps);
void EndPaint(WindowHandle window, const PaintStruct* ps);

ColorRef SetTextColor(DeviceContext* dc, ColorRef color);  // previous colour
ColorRef GetTextColor(const DeviceContext* dc);
ColorRef SetBkColor(DeviceContext* dc, ColorRef color);
int SetBkMode(DeviceContext* dc, int mode);
int SetROP2(DeviceContext* dc, int mode);
int SetStretchBltMode(DeviceContext* dc, int mode);
uint32_t SetTextAlign(DeviceContext* dc, uint32_t align);
GdiHandle SelectObject(DeviceContext* dc, GdiHandle object);  // previous object of that kind
bool GetTextMetrics(const DeviceContext* dc, TextMetric* tm);

// Copies a 24-bit picture's source rectangle (x, y from its bottom-left corner for a bottom-up
// picture) into the destination rectangle, nearest neighbour. Source pixels outside the picture
// are not read; the destination pixels they would cover are left as they were. Result: the
// number of destination rows written... as on Windows, the source height on success, 0 when
// nothing could be drawn.
int StretchDIBits(DeviceContext* dc, int x_dest, int y_dest, int dest_width, int dest_height,
                  int x_src, int y_src, int src_width, int src_height, const void* bits,
                  const BitmapInfoHeader* info, uint32_t usage, uint32_t rop);

// Text in the selected font and text colour; the background as bk_mode says. Count -1: up to
// the NUL. Without DT_NOPREFIX an '&' underlines the next character and "&&" shows one '&'.
// Result: the height of the text (DT_CALCRECT: measures into *rect without drawing).
int DrawTextA(DeviceContext* dc, const char* text, int count, Rect* rect, uint32_t format);
bool TextOutA(DeviceContext* dc, int x, int y, const char* text, int count);

bool MoveToEx(DeviceContext* dc, int x, int y, Rect* previous_unused = nullptr);
// A line in the selected pen from the current position up to, not including, (x, y).
bool LineTo(DeviceContext* dc, int x, int y);
// Outline in the pen, inside in the brush, both through the raster mode; right and bottom
// excluded. Corners may come in any order.
bool Rectangle(DeviceContext* dc, int left, int top, int right, int bottom);
// Fills left..right-1, top..bottom-1 with the brush (raster mode not applied).
int FillRect(DeviceContext* dc, const Rect* rect, GdiHandle brush);
ColorRef SetPixel(DeviceContext* dc, int x, int y, ColorRef color);
ColorRef GetPixel(DeviceContext* dc, int x, int y);  // kInvalidColor outside

// Reads the whole surface as a 24-bit bottom-up picture of rows exactly width * 3 bytes.
// Result: rows copied; 0 when the buffer is smaller than width * height * 3.
int GetDIBits(DeviceContext* dc, uint8_t* bits, size_t bits_size);
int ReadSurfaceBits(const Surface& surface, uint8_t* bits, size_t bits_size);

// Chooses the vector (SSSE3, when the processor has it) or the portable row conversion of
// StretchDIBits; both give the same bytes. Returns the previous choice. For tests and benchmarks;
// not to be called while another thread stretches.
bool UseVectorStretch(bool on);

}  // namespace ovix
