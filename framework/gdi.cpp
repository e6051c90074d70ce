/*
 * Implements the GDI-style calls on top of Surface, a lock-guarded array of 32-bit pixels. Pens
 * and brushes are claimed from fixed static pools, fonts come from the heap, and stock objects
 * live in one lazily built static. A DeviceContext slot holds each object through a selection
 * count that DeleteObject checks. Every drawing call first builds a Drawing, which holds the
 * surface's recursive lock for the call, then bounds its work with 64-bit Clip rectangles before
 * writing through Row pointers. StretchDIBits picks SSSE3 or portable row converters at first use
 * and reuses buffers kept in the context; text blends FontFace glyph coverage into the pixels.
 */
#include "framework/gdi.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/font.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 builds; it gates the SSSE3 row converters and the runtime processor check
// below.
#define OVIX_GDI_X86 1
#endif

namespace ovix {

// --- Surface ----------------------------------------------------------------------------------

bool Surface::Resize(int32_t width, int32_t height) {
  // The bound is checked before the lock is taken, so a refused size leaves the surface's size and
  // pixels untouched; negative sizes pass here and are raised to 0 next.
  if (width > kMaxSide || height > kMaxSide) return false;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // If either side is 0, both become 0, so width() * height() always equals the pixel count and an
  // empty surface has no rows at all.
  if (width_ == 0 || height_ == 0) width_ = height_ = 0;
  // assign both resizes and zeroes, so every resize, even to the same size, leaves the whole
  // surface black.
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);
  return true;
}

void Surface::Clear(ColorRef color) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::fill(pixels_.begin(), pixels_.end(), PixelOf(color));
}

// --- Objects ----------------------------------------------------------------------------------

enum class GdiKind { kPen, kBrush, kFont };

// One record serves as pen, brush or font; which fields matter depends on kind. Pool entries are
// reused in place, so fields a creator does not set keep their values from the slot's earlier use.
struct GdiObject {
  GdiKind kind = GdiKind::kPen;
  bool stock = false;
  bool null_object = false;  // NULL_PEN, NULL_BRUSH, a PS_NULL pen
  ColorRef color = 0;
  std::atomic<bool> in_use{false};     // pool slot taken
  std::atomic<int32_t> selections{0};  // contexts it is selected into
  std::shared_ptr<const FontFace> face;
};

namespace {

// Each pool is static storage with 512 entries per kind; once all are claimed, CreatePen or
// CreateSolidBrush returns nullptr until DeleteObject frees one.
constexpr int kPoolSize = 512;
GdiObject pen_pool[kPoolSize];
GdiObject brush_pool[kPoolSize];

// Scans from the front and claims the first free slot with a compare-exchange, so two threads can
// never take the same slot. Only the top byte of the colour is dropped; the slot's address is the
// handle.
GdiHandle TakeFromPool(GdiObject* pool, GdiKind kind, ColorRef color, bool null_object) {
  for (int i = 0; i < kPoolSize; ++i) {
    bool expected = false;
    if (pool[i].in_use.compare_exchange_strong(expected, true)) {
      pool[i].kind = kind;
      pool[i].color = color & 0xFFFFFF;
      pool[i].null_object = null_object;
      return &pool[i];
    }
  }
  return nullptr;
}

// Stock objects are never pooled or freed: stock is set on all eight, which makes DeleteObject
// refuse them. Colours not set stay 0, so the black pen and brush need no assignment.
struct StockObjects {
  GdiObject white_brush, black_brush, null_brush, white_pen, black_pen, null_pen;
  GdiObject system_font, gui_font;
  StockObjects() {
    for (GdiObject* o : {&white_brush, &black_brush, &null_brush}) o->kind = GdiKind::kBrush;
    for (GdiObject* o : {&white_pen, &black_pen, &null_pen}) o->kind = GdiKind::kPen;
    for (GdiObject* o : {&system_font, &gui_font}) o->kind = GdiKind::kFont;
    for (GdiObject* o : {&white_brush, &black_brush, &null_brush, &white_pen, &black_pen, &null_pen,
                         &system_font, &gui_font}) {
      o->stock = true;
    }
    white_brush.color = white_pen.color = 0xFFFFFF;
    null_brush.null_object = null_pen.null_object = true;
    // The system font is a bold 16-pixel cell; the dialog font a regular 11-pixel em.
    system_font.face = FontFace::Get(FontRequest{16, 0, FW_BOLD, true, "System"});
    gui_font.face = FontFace::Get(FontRequest{-11, 0, FW_NORMAL, true, "MS Shell Dlg"});
  }
};

// A function-local static, built on first use under the language's thread-safe initialisation, so
// font faces are only requested when a stock object is first needed.
StockObjects& Stock() {
  static StockObjects stock;
  return stock;
}

}  // namespace

// The width argument is ignored (every pen draws one pixel). Only PS_NULL is treated specially, as
// a pen that draws nothing; any other style is solid.
GdiHandle CreatePen(int style, int, ColorRef color) {
  return TakeFromPool(pen_pool, GdiKind::kPen, color, style == PS_NULL);
}

GdiHandle CreateSolidBrush(ColorRef color) {
  return TakeFromPool(brush_pool, GdiKind::kBrush, color, false);
}

// Fonts are heap objects rather than pool slots and are freed by DeleteObject. Smoothing is on for
// every quality except NONANTIALIASED_QUALITY, and a null face name becomes an empty one.
GdiHandle CreateFontA(int height, int width, int, int, int weight, uint32_t, uint32_t, uint32_t,
                      uint32_t, uint32_t, uint32_t, uint32_t quality, uint32_t, const char* face) {
  auto* font = new GdiObject;
  font->kind = GdiKind::kFont;
  font->face = FontFace::Get(FontRequest{height, width, weight, quality != NONANTIALIASED_QUALITY,
                                         face != nullptr ? face : ""});
  return font;
}

// Any value not listed returns nullptr, which SelectObject in turn rejects.
GdiHandle GetStockObject(int which) {
  StockObjects& s = Stock();
  switch (which) {
    case WHITE_BRUSH:
      return &s.white_brush;
    case BLACK_BRUSH:
      return &s.black_brush;
    case NULL_BRUSH:
      return &s.null_brush;
    case WHITE_PEN:
      return &s.white_pen;
    case BLACK_PEN:
      return &s.black_pen;
    case NULL_PEN:
      return &s.null_pen;
    case SYSTEM_FONT:
      return &s.system_font;
    case DEFAULT_GUI_FONT:
      return &s.gui_font;
    default:
      return nullptr;
  }
}

bool DeleteObject(GdiHandle object) {
  // An object still selected into any context is refused and stays alive; it can be deleted after
  // every context that holds it has selected something else or been destroyed.
  if (object == nullptr || object->stock || object->selections.load() > 0) return false;
  if (object->kind == GdiKind::kFont) {
    delete object;
  } else {
    // Clearing in_use returns the slot to TakeFromPool; the object's fields remain until the slot
    // is claimed again.
    object->in_use.store(false);
  }
  return true;
}

// --- Context state ----------------------------------------------------------------------------

namespace {

// Counts the new object before releasing the old one, so reselecting the object a slot already
// holds never lets its count pass through zero.
void Select(GdiHandle* slot, GdiHandle object) {
  if (object != nullptr) object->selections.fetch_add(1);
  if (*slot != nullptr) (*slot)->selections.fetch_sub(1);
  *slot = object;
}

// Called by both constructors and by BeginPaint for a reused paint context; the Select calls
// release whatever that context held, so deselected objects become deletable again.
void ResetState(DeviceContext* dc) {
  dc->text_color = 0x000000;
  dc->bk_color = 0xFFFFFF;
  dc->bk_mode = OPAQUE;
  dc->rop2 = R2_COPYPEN;
  dc->stretch_mode = BLACKONWHITE;
  dc->text_align = TA_LEFT | TA_TOP;
  dc->pos_x = dc->pos_y = 0;
  Select(&dc->pen, GetStockObject(BLACK_PEN));
  Select(&dc->brush, GetStockObject(WHITE_BRUSH));
  Select(&dc->font, GetStockObject(SYSTEM_FONT));
}

// Holds the surface for one drawing call; a window's surface first follows the window's size.
class Drawing {
 public:
  // hold_ is declared before s, so the surface lock is held before GetWindowSurface runs and for
  // the whole drawing call.
  explicit Drawing(DeviceContext* dc) : hold_(dc->surface->mutex()), s(*dc->surface) {
    if (dc->window != nullptr) GetWindowSurface(dc->window);
  }

 private:
  std::lock_guard<std::recursive_mutex> hold_;

 public:
  Surface& s;
};

// An area in surface coordinates, wide enough that no sum of int32 values overflows it.
struct Clip {
  // The coordinates are int64_t so that adding a width or height to an int32 position cannot
  // overflow.
  int64_t left, top, right, bottom;  // right and bottom excluded
  bool Empty() const { return left >= right || top >= bottom; }
};

// The clip every call starts from: the whole surface; an empty surface gives an empty clip.
Clip SurfaceClip(const Surface& s) {
  return Clip{0, 0, s.width(), s.height()};
}

// A rectangle whose right or bottom is less than its left or top leaves an empty clip, which
// callers test with Empty().
Clip Intersect(Clip a, const Rect& r) {
  a.left = std::max<int64_t>(a.left, r.left);
  a.top = std::max<int64_t>(a.top, r.top);
  a.right = std::min<int64_t>(a.right, r.right);
  a.bottom = std::min<int64_t>(a.bottom, r.bottom);
  return a;
}

// The binary raster modes are the 16 functions of pen and destination: mode - 1 is their
// truth table, bit (pen ? 2 : 0) + (destination ? 1 : 0).
uint32_t Rop2(int mode, uint32_t dst, uint32_t pen) {
  // Example: R2_COPYPEN is 13, so t = 12 = 8|4 and r = pen & dst | pen & ~dst = pen; R2_XORPEN 7
  // gives t = 6 = 4|2, pen XOR dst; R2_NOT 6 gives t = 5, ~dst.
  const unsigned t = static_cast<unsigned>(mode - 1);
  uint32_t r = 0;
  if (t & 8) r |= pen & dst;
  if (t & 4) r |= pen & ~dst;
  if (t & 2) r |= ~pen & dst;
  if (t & 1) r |= ~pen & ~dst;
  // The complement terms set the unused top byte, so the result is masked back to 24 bits.
  return r & 0xFFFFFF;
}

// Applies the raster mode to x0..x1-1 on row y, clipped on both axes; a row outside the clip or an
// empty range writes nothing.
void RopSpan(Surface& s, const Clip& c, int64_t x0, int64_t x1, int64_t y, uint32_t px, int mode) {
  if (y < c.top || y >= c.bottom) return;
  x0 = std::max(x0, c.left);
  x1 = std::min(x1, c.right);
  uint32_t* row = s.Row(static_cast<int32_t>(y));
  for (int64_t x = x0; x < x1; ++x) row[x] = Rop2(mode, row[x], px);
}

// Single-pixel form of RopSpan, used where each outline or line pixel must be hit exactly once.
void RopPixel(Surface& s, const Clip& c, int64_t x, int64_t y, uint32_t px, int mode) {
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return;
  uint32_t& d = s.Row(static_cast<int32_t>(y))[x];
  d = Rop2(mode, d, px);
}

// c is a copy narrowed to the rectangle, so a caller's clip is never changed; plain fill, no
// raster mode.
void FillClipped(Surface& s, Clip c, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t px) {
  c.left = std::max(c.left, l);
  c.top = std::max(c.top, t);
  c.right = std::min(c.right, r);
  c.bottom = std::min(c.bottom, b);
  if (c.Empty()) return;
  for (int64_t y = c.top; y < c.bottom; ++y) {
    uint32_t* row = s.Row(static_cast<int32_t>(y));
    std::fill(row + c.left, row + c.right, px);
  }
}

}  // namespace

// A memory context: the surface is borrowed and must outlive the context.
DeviceContext::DeviceContext(Surface* s) : surface(s) {
  ResetState(this);
}

DeviceContext::DeviceContext(WindowHandle w) : surface(w->surface.get()), window(w) {
  ResetState(this);
}

// Deselecting drops the selection counts, so objects used by this context can then be deleted.
DeviceContext::~DeviceContext() {
  Select(&pen, nullptr);
  Select(&brush, nullptr);
  Select(&font, nullptr);
}

DeviceContext* GetDC(WindowHandle window) {
  if (window == nullptr) return nullptr;
  // Brings the surface to the window's size before the caller draws; the returned context is
  // heap-allocated and must go back through ReleaseDC.
  GetWindowSurface(window);
  return new DeviceContext(window);
}

int ReleaseDC(WindowHandle, DeviceContext* dc) {
  if (dc == nullptr) return 0;
  // Destroys the context; passing the window's paint context here would delete an object the
  // window still owns.
  delete dc;
  return 1;
}

DeviceContext* BeginPaint(WindowHandle window, PaintStruct* ps) {
  if (window == nullptr) return nullptr;
  GetWindowSurface(window);
  // Each window keeps one paint context: the first paint creates it, later paints only reset its
  // state, so its buffers and selections carry over between paints.
  if (window->paint_context == nullptr) {
    window->paint_context = std::make_unique<DeviceContext>(window);
  } else {
    ResetState(window->paint_context.get());
  }
  if (ps != nullptr) {
    ps->dc = window->paint_context.get();
    // The whole client rectangle is reported as the area to paint.
    ps->paint = GetClientRect(window);
  }
  return window->paint_context.get();
}

// Nothing to release: the paint context belongs to the window and is reset by the next BeginPaint.
void EndPaint(WindowHandle, const PaintStruct*) {}

ColorRef SetTextColor(DeviceContext* dc, ColorRef color) {
  if (dc == nullptr) return kInvalidColor;
  // Returns the previous colour; the stored colour has its top byte cleared. kInvalidColor is the
  // null-context result.
  return std::exchange(dc->text_color, color & 0xFFFFFF);
}

ColorRef GetTextColor(const DeviceContext* dc) {
  return dc != nullptr ? dc->text_color : kInvalidColor;
}

ColorRef SetBkColor(DeviceContext* dc, ColorRef color) {
  if (dc == nullptr) return kInvalidColor;
  return std::exchange(dc->bk_color, color & 0xFFFFFF);
}

int SetBkMode(DeviceContext* dc, int mode) {
  // Invalid modes return 0, which is never a valid mode, so callers can tell failure from a
  // previous value.
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bk_mode, mode);
}

int SetROP2(DeviceContext* dc, int mode) {
  if (dc == nullptr || mode < R2_BLACK || mode > R2_WHITE) return 0;
  return std::exchange(dc->rop2, mode);
}

int SetStretchBltMode(DeviceContext* dc, int mode) {
  // The mode is stored but not read anywhere in the drawing code; StretchDIBits always uses
  // nearest neighbour.
  if (dc == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(dc->stretch_mode, mode);
}

uint32_t SetTextAlign(DeviceContext* dc, uint32_t align) {
  // No range check; 0xFFFFFFFF marks only the null context.
  if (dc == nullptr) return 0xFFFFFFFF;
  return std::exchange(dc->text_align, align);
}

GdiHandle SelectObject(DeviceContext* dc, GdiHandle object) {
  if (dc == nullptr || object == nullptr) return nullptr;
  // The slot is chosen by the object's kind, so one call replaces only the pen, brush or font; the
  // previous object may be nullptr after the destructor has run.
  GdiHandle* slot = object->kind == GdiKind::kPen     ? &dc->pen
                    : object->kind == GdiKind::kBrush ? &dc->brush
                                                      : &dc->font;
  GdiHandle previous = *slot;
  Select(slot, object);
  return previous;
}

namespace {
const FontFace& FaceOf(const DeviceContext* dc) {
  // Falls back to the stock system font when no font is selected or the object has no face.
  if (dc->font != nullptr && dc->font->face != nullptr) return *dc->font->face;
  return *Stock().system_font.face;
}
}  // namespace

bool GetTextMetrics(const DeviceContext* dc, TextMetric* tm) {
  if (dc == nullptr || tm == nullptr) return false;
  const FontFace& f = FaceOf(dc);
  tm->height = f.height();
  tm->ascent = f.ascent();
  tm->descent = f.descent();
  tm->internal_leading = f.internal_leading();
  tm->external_leading = f.external_leading();
  tm->ave_char_width = f.average_char_width();
  tm->max_char_width = f.max_char_width();
  tm->weight = f.request().weight;
  return true;
}

// --- StretchDIBits ----------------------------------------------------------------------------

namespace {

// Picture bytes are blue, green, red; they land in the low, middle and high bytes of a surface
// pixel, and the XOR with the mask inverts the colour for NOTSRCCOPY.
void ConvertRowPortable(const uint8_t* src, uint32_t* dst, int32_t n, uint32_t mask) {
  for (int32_t i = 0; i < n; ++i, src += 3) {
    dst[i] = (uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16) ^ mask;
  }
}

void DoubleRowPortable(const uint8_t* src, uint32_t* dst, int32_t n, uint32_t mask) {
  for (int32_t i = 0; i < n; ++i, src += 3) {
    const uint32_t p = (uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16) ^ mask;
    dst[2 * i] = dst[2 * i + 1] = p;
  }
}

#ifdef OVIX_GDI_X86
// Four pixels per 16-byte load; the last pixels are left to the portable loop so that no load
// reads past the row.
__attribute__((target("ssse3"))) void ConvertRowSsse3(const uint8_t* src, uint32_t* dst, int32_t n,
                                                      uint32_t mask) {
  // The shuffle moves the 12 bytes of four pixels into four 32-bit lanes; each -1 index zeroes a
  // lane's top byte.
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(mask));
  int32_t i = 0;
  // A load at pixel i reads bytes 3i..3i+15; i + 6 <= n keeps 3i + 18 <= 3n, so the load stays
  // inside the row's n pixels.
  for (; i + 6 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_xor_si128(_mm_shuffle_epi8(v, shuffle), m));
  }
  ConvertRowPortable(src + 3 * i, dst + i, n - i, mask);
}

__attribute__((target("ssse3"))) void DoubleRowSsse3(const uint8_t* src, uint32_t* dst, int32_t n,
                                                     uint32_t mask) {
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(mask));
  int32_t i = 0;
  for (; i + 6 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    const __m128i p = _mm_xor_si128(_mm_shuffle_epi8(v, shuffle), m);
    // unpacklo gives p0 p0 p1 p1 and unpackhi p2 p2 p3 p3, so four source pixels fill eight
    // destination pixels.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi32(p, p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 4), _mm_unpackhi_epi32(p, p));
  }
  DoubleRowPortable(src + 3 * i, dst + 2 * i, n - i, mask);
}
#endif

using RowFn = void (*)(const uint8_t*, uint32_t*, int32_t, uint32_t);

struct RowFns {
  RowFn convert = ConvertRowPortable;
  RowFn double_row = DoubleRowPortable;
};

// Checked at run time, so one build runs on processors with or without SSSE3.
RowFns PickRowFns() {
  RowFns f;
#ifdef OVIX_GDI_X86
  if (__builtin_cpu_supports("ssse3")) {
    f.convert = ConvertRowSsse3;
    f.double_row = DoubleRowSsse3;
  }
#endif
  return f;
}

// Both convert and double_row are always switched together, so a kind never mixes vector and
// portable code.
RowFns& Rows() {
  static RowFns fns = PickRowFns();
  return fns;
}

}  // namespace

bool UseVectorStretch(bool on) {
  RowFns& f = Rows();
  // The previous choice is read from convert only, which is enough because both pointers are
  // always set together.
  const bool was = f.convert != ConvertRowPortable;
  f = on ? PickRowFns() : RowFns{};
  return was;
}

int StretchDIBits(DeviceContext* dc, int x_dest, int y_dest, int dest_width, int dest_height,
                  int x_src, int y_src, int src_width, int src_height, const void* bits,
                  const BitmapInfoHeader* info, uint32_t, uint32_t rop) {
  if (dc == nullptr || bits == nullptr || info == nullptr) return 0;
  // Only uncompressed 24-bit pictures with a positive width and a non-zero height are drawn.
  if (info->bit_count != 24 || info->compression != 0 || info->width <= 0 || info->height == 0) {
    return 0;
  }
  if (dest_width <= 0 || dest_height <= 0 || src_width <= 0 || src_height <= 0) return 0;
  // Any raster operation other than these two draws nothing and returns 0.
  if (rop != SRCCOPY && rop != NOTSRCCOPY) return 0;
  const int64_t bw = info->width;
  const int64_t bh = info->height < 0 ? -int64_t{info->height} : info->height;
  const int64_t row_bytes = bw * 3;
  // The picture must hold every full row; with size_image 0 the caller is taken to supply |height|
  // * width * 3 bytes.
  if (info->size_image != 0 && info->size_image < row_bytes * bh) return 0;
  // All 24 colour bits set inverts every channel through the converters' XOR.
  const uint32_t mask = rop == NOTSRCCOPY ? 0xFFFFFF : 0;
  const auto* pixels = static_cast<const uint8_t*>(bits);

  Drawing d(dc);
  Surface& s = d.s;
  // Destination column i (x_dest + i) shows source column x_src + floor(i * sw / dw); keep the
  // columns that are on the surface and whose source column is in the picture.
  int64_t i0 = std::max<int64_t>(0, -int64_t{x_dest});
  // Destination columns on the surface: for example x_dest = -5 starts at i0 = 5, and a
  // destination reaching past the right edge is cut at the surface width.
  int64_t i1 = std::min<int64_t>(dest_width, int64_t{s.width()} - x_dest);
  if (i0 >= i1) return 0;
  // Example: x_src 0, src_width 3, dest_width 6 maps i = 0..5 to columns 0, 0, 1, 1, 2, 2.
  const auto src_col = [&](int64_t i) { return x_src + i * src_width / dest_width; };
  // The mapping only grows, so the valid columns are one run: trim both ends by bisection.
  {
    // First bisection: the lowest i whose source column is 0 or more.
    int64_t lo = i0, hi = i1;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (src_col(mid) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    i0 = lo;
    lo = i0, hi = i1;
    // Second bisection: the lowest i whose source column is at or past the picture width, which
    // becomes the exclusive end.
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (src_col(mid) < bw)
        lo = mid + 1;
      else
        hi = mid;
    }
    i1 = lo;
  }
  if (i0 >= i1) return 0;
  const int32_t n = static_cast<int32_t>(i1 - i0);
  const int64_t first_col = src_col(i0);
  const int32_t x0 = static_cast<int32_t>(x_dest + i0);
  // Same width: a straight copy; twice the width from an even column: each pixel doubled;
  // otherwise the column map, built once per geometry.
  enum class Kind { kCopy, kDouble, kMap } kind = Kind::kMap;
  if (dest_width == src_width) {
    kind = Kind::kCopy;
  } else if (dest_width == 2 * int64_t{src_width} && (i0 % 2) == 0 && (n % 2) == 0) {
    kind = Kind::kDouble;
  } else {
    // Both buffers only grow, so repeated paints of the same geometry reuse them; row_buffer holds
    // at most bw pixels because every mapped column lies inside the picture.
    if (dc->column_map.size() < static_cast<size_t>(n)) dc->column_map.resize(n);
    if (dc->row_buffer.size() < static_cast<size_t>(bw)) dc->row_buffer.resize(bw);
    // floor(i * sw / dw) stepped without division: quotient and remainder advance together.
    int64_t q = i0 * src_width / dest_width, r = i0 * src_width % dest_width;
    // Example: sw 3, dw 6 gives step 0, rest 3; r goes 0, 3, 6 wraps to 0 with q + 1, so q runs 0,
    // 0, 1, 1, 2, 2.
    const int64_t step = src_width / dest_width, rest = src_width % dest_width;
    for (int32_t k = 0; k < n; ++k) {
      // Stored relative to first_col, because the mapped row is converted into row_buffer starting
      // at that column.
      dc->column_map[k] = static_cast<int32_t>(x_src + q - first_col);
      q += step;
      r += rest;
      if (r >= dest_width) {
        r -= dest_width;
        ++q;
      }
    }
  }
  const int64_t last_col = src_col(i1 - 1);
  // The source columns the run reads, counted inclusively; the kMap path converts this many pixels
  // per row.
  const int32_t span = static_cast<int32_t>(last_col - first_col + 1);

  const RowFns& fns = Rows();
  const int64_t j0 = std::max<int64_t>(0, -int64_t{y_dest});
  // Only destination rows on the surface are visited.
  const int64_t j1 = std::min<int64_t>(dest_height, int64_t{s.height()} - y_dest);
  // The source row of destination row j, in memory order.
  const auto source_row = [&](int64_t j) {
    const int64_t r = j * src_height / dest_height;  // from the top of the source rectangle
    // For a bottom-up picture the top of the source rectangle is memory row y_src + src_height -
    // 1: with y_src 0 and src_height 4, j = 0 reads row 3.
    return info->height > 0 ? int64_t{y_src} + src_height - 1 - r : y_src + r;
  };
  // -1 means the surface row above holds no copy of a source row, so the next row must be
  // converted.
  int64_t previous = -1;
  int64_t next = j0 < j1 ? source_row(j0) : -1;
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t mem_row = next;
    next = j + 1 < j1 ? source_row(j + 1) : -1;
    // Rows outside the picture are left as they were, and the copy chain breaks so the next drawn
    // row is converted afresh.
    if (mem_row < 0 || mem_row >= bh) {
      previous = -1;
      continue;
    }
    uint32_t* dst = s.Row(static_cast<int32_t>(y_dest + j)) + x0;
    // A picture painted once per frame is out of the cache, and each row starts the processor's
    // prefetcher anew: the next row's lines are asked for while this one is converted.
    if (next >= 0 && next < bh && next != mem_row) {
      const uint8_t* next_src = pixels + next * row_bytes + first_col * 3;
      // One prefetch per 64-byte line of the next source row.
      for (int32_t b = 0; b < span * 3; b += 64) __builtin_prefetch(next_src + b, 0, 3);
      const uint32_t* next_dst = dst + s.width();
      // Sixteen pixels of four bytes make one 64-byte line of the next destination row.
      for (int32_t k = 0; k < n; k += 16) __builtin_prefetch(next_dst + k, 1, 3);
    }
    if (mem_row == previous) {
      // Rows repeat when stretching up: copy the row just drawn.
      std::memcpy(dst, dst - s.width(), static_cast<size_t>(n) * 4);
      continue;
    }
    previous = mem_row;
    const uint8_t* src = pixels + mem_row * row_bytes + first_col * 3;
    switch (kind) {
      case Kind::kCopy:
        fns.convert(src, dst, n, mask);
        break;
      case Kind::kDouble:
        // n destination columns come from n / 2 source pixels.
        fns.double_row(src, dst, n / 2, mask);
        break;
      case Kind::kMap: {
        uint32_t* line = dc->row_buffer.data();
        // The whole source run is converted once, then gathered through the column map, so
        // repeated columns cost one lookup each.
        fns.convert(src, line, span, mask);
        const int32_t* map = dc->column_map.data();
        for (int32_t k = 0; k < n; ++k) dst[k] = line[map[k]];
        break;
      }
    }
  }
  // Returned as soon as any rows were considered, even if every row fell outside the picture.
  return src_height;
}

// --- Text -------------------------------------------------------------------------------------

namespace {

bool IsLineBreak(uint8_t c) {
  return c == '\n' || c == '\r';
}

// Calls f(byte, underlined) for each character shown: with prefixes, a lone '&' is dropped and
// underlines the next character, "&&" shows one '&'.
template <class F>
void ForEachShown(const uint8_t* t, size_t n, bool prefix, F f) {
  for (size_t i = 0; i < n; ++i) {
    if (prefix && t[i] == '&') {
      // A lone '&' at the very end is dropped and shows nothing.
      if (i + 1 >= n) break;
      ++i;
      // "&&" shows one '&' without an underline; any other character after '&' is underlined.
      f(t[i], t[i] != '&');
      continue;
    }
    f(t[i], false);
  }
}

int64_t LineWidth(const FontFace& face, const uint8_t* t, size_t n, bool prefix) {
  // Without prefixes the face measures the bytes itself; with them only the characters shown are
  // added up.
  if (!prefix) return face.TextWidth(t, n);
  int64_t w = 0;
  ForEachShown(t, n, prefix, [&](uint8_t c, bool) { w += face.GlyphOf(c).advance; });
  return w;
}

// (d * (255 - a) + s * a) / 255 rounded, for red and blue in one word and green in another.
uint32_t Blend(uint32_t d, uint32_t s, uint32_t a) {
  // The 0x80 terms round. Example: s 0xFF, d 0, a 128: 255 * 128 + 128 = 32768, then (32768 + 128)
  // >> 8 = 128, which is 255 * 128 / 255 rounded.
  uint32_t rb = (s & 0xFF00FF) * a + (d & 0xFF00FF) * (255 - a) + 0x800080;
  uint32_t g = (s & 0xFF00) * a + (d & 0xFF00) * (255 - a) + 0x8000;
  // Adding the value shifted by 8 before the final shift turns the division by 256 into a division
  // by 255.
  rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
  g = ((g + ((g >> 8) & 0xFF00)) >> 8) & 0xFF00;
  return rb | g;
}

void BlendGlyph(Surface& s, const Clip& c, const FontFace& face, const Glyph& g, int64_t x,
                int64_t baseline, ColorRef color) {
  // The glyph box sits g.left right of the pen position and g.top above the baseline; its coverage
  // rows are g.width bytes apart.
  const int64_t gx = x + g.left, gy = baseline - g.top;
  const int64_t x0 = std::max(c.left, gx), x1 = std::min(c.right, gx + g.width);
  const int64_t y0 = std::max(c.top, gy), y1 = std::min(c.bottom, gy + g.rows);
  if (x0 >= x1 || y0 >= y1) return;
  const uint32_t px = PixelOf(color);
  const uint8_t* cov = face.Coverage(g);
  for (int64_t y = y0; y < y1; ++y) {
    uint32_t* row = s.Row(static_cast<int32_t>(y));
    const uint8_t* a_row = cov + (y - gy) * g.width;
    for (int64_t x = x0; x < x1; ++x) {
      const uint32_t a = a_row[x - gx];
      // Zero coverage leaves the pixel and full coverage writes the colour directly, so only edge
      // pixels pay for Blend.
      if (a == 0) continue;
      if (a == 255) {
        row[x] = px;
        continue;
      }
      row[x] = Blend(row[x], px, a);
    }
  }
}

// One line of text with its top-left at (x, top). Stops at the clip's right edge.
void DrawLine(Surface& s, const Clip& c, const DeviceContext* dc, const FontFace& face,
              const uint8_t* t, size_t n, int64_t x, int64_t top, int64_t width, bool prefix) {
  if (dc->bk_mode == OPAQUE) {
    // The background spans the measured width and the face's full height, and is clipped like the
    // glyphs.
    FillClipped(s, c, x, top, x + width, top + face.height(), PixelOf(dc->bk_color));
  }
  // Lines wholly above or below the clip stop here, after the background fill, which FillClipped
  // has already clipped.
  if (top >= c.bottom || top + face.height() <= c.top) return;
  const int64_t baseline = top + face.ascent();
  ForEachShown(t, n, prefix, [&](uint8_t ch, bool underlined) {
    const Glyph& g = face.GlyphOf(ch);
    // Glyphs at or past the right clip edge are skipped but x still advances, so the loop simply
    // runs out without drawing.
    if (x < c.right) {
      BlendGlyph(s, c, face, g, x, baseline, dc->text_color);
      if (underlined) {
        // The underline is one pixel row just below the baseline, the glyph's advance wide.
        FillClipped(s, c, x, baseline + 1, x + g.advance, baseline + 2, PixelOf(dc->text_color));
      }
    }
    x += g.advance;
  });
}

// Splits text into lines at "\n", "\r\n" and "\r"; f(start, length) for each. A final line
// break does not begin another line.
template <class F>
void ForEachLine(const uint8_t* t, size_t n, F f) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsLineBreak(t[i])) continue;
    f(t + start, i - start);
    // "\r\n" counts as one break; a lone '\r' or '\n' is one break each, so "a\n\nb" gives "a", ""
    // and "b".
    if (t[i] == '\r' && i + 1 < n && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Empty text still yields one empty line, and text ending in a break yields no extra line:
  // "a\r\n" gives only "a".
  if (start < n || n == 0) f(t + start, n - start);
}

size_t Length(const char* text, int count) {
  // Any negative count means up to the NUL, not only -1.
  return count >= 0 ? static_cast<size_t>(count) : std::strlen(text);
}

}  // namespace

int DrawTextA(DeviceContext* dc, const char* text, int count, Rect* rect, uint32_t format) {
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const size_t n = Length(text, count);
  const FontFace& face = FaceOf(dc);
  const bool prefix = (format & DT_NOPREFIX) == 0;
  const bool single = (format & DT_SINGLELINE) != 0;
  const int64_t lh = face.height();
  // Every line is measured first, so the widest width and line count are known before drawing and
  // for DT_CALCRECT.
  int64_t lines = 1, widest = 0;
  if (single) {
    widest = LineWidth(face, t, n, prefix);
  } else {
    lines = 0;
    ForEachLine(t, n, [&](const uint8_t* line, size_t len) {
      ++lines;
      widest = std::max(widest, LineWidth(face, line, len, prefix));
    });
  }
  const int64_t total = lines * lh;
  // Example: 3 lines of a 16-pixel face give 48; totals beyond int32 are clamped.
  const int result = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
  if (format & DT_CALCRECT) {
    rect->right =
        static_cast<int32_t>(std::clamp<int64_t>(rect->left + widest, INT32_MIN, INT32_MAX));
    rect->bottom =
        static_cast<int32_t>(std::clamp<int64_t>(rect->top + total, INT32_MIN, INT32_MAX));
    return result;
  }

  Drawing d(dc);
  Clip c = SurfaceClip(d.s);
  // DT_NOCLIP still clips to the surface, only not to the rectangle.
  if ((format & DT_NOCLIP) == 0) c = Intersect(c, *rect);
  // Nothing is drawn, but the measured height is still returned.
  if (c.Empty()) return result;
  const int64_t left = rect->left, right = rect->right;
  const auto line_x = [&](int64_t width) {
    if (format & DT_RIGHT) return right - width;
    if (format & DT_CENTER) {
      const int64_t room = right - left - width;  // halves round toward minus infinity
      return left + (room >= 0 ? room / 2 : -((-room + 1) / 2));
    }
    return left;
  };
  int64_t top = rect->top;
  if (single) {
    if (format & DT_BOTTOM) {
      // DT_BOTTOM and DT_VCENTER are only read for single-line text; multi-line text always starts
      // at rect->top.
      top = int64_t{rect->bottom} - lh;
    } else if (format & DT_VCENTER) {
      const int64_t room = int64_t{rect->bottom} - rect->top - lh;
      // Example: a rectangle 10 high and a 16-pixel line give room -6 and top = rect->top - 3.
      top = rect->top + (room >= 0 ? room / 2 : -((-room + 1) / 2));
    }
    DrawLine(d.s, c, dc, face, t, n, line_x(widest), top, widest, prefix);
    return result;
  }
  ForEachLine(t, n, [&](const uint8_t* line, size_t len) {
    // Lines starting at or below the clip bottom are not measured or drawn, but top still
    // advances.
    if (top < c.bottom) {
      const int64_t w = LineWidth(face, line, len, prefix);
      DrawLine(d.s, c, dc, face, line, len, line_x(w), top, w, prefix);
    }
    top += lh;
  });
  return result;
}

bool TextOutA(DeviceContext* dc, int x, int y, const char* text, int count) {
  if (dc == nullptr || text == nullptr) return false;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const size_t n = Length(text, count);
  const FontFace& face = FaceOf(dc);
  // TextOut never treats '&' as a prefix, so it measures the raw bytes.
  const int64_t w = face.TextWidth(t, n);
  int64_t left = x;
  // TA_CENTER (6) contains TA_RIGHT's bit (2), so it is matched in full first; TA_BASELINE (24)
  // likewise contains TA_BOTTOM (8).
  if ((dc->text_align & TA_CENTER) == TA_CENTER) {
    left = x - w / 2;
  } else if (dc->text_align & TA_RIGHT) {
    left = x - w;
  }
  int64_t top = y;
  if ((dc->text_align & TA_BASELINE) == TA_BASELINE) {
    top = int64_t{y} - face.ascent();
  } else if (dc->text_align & TA_BOTTOM) {
    top = int64_t{y} - face.height();
  }
  Drawing d(dc);
  // Clipped only to the surface; the opaque background covers w by the face height.
  DrawLine(d.s, SurfaceClip(d.s), dc, face, t, n, left, top, w, false);
  return true;
}

// --- Lines and shapes -------------------------------------------------------------------------

bool MoveToEx(DeviceContext* dc, int x, int y, Rect*) {
  // The previous position is not reported through the rectangle argument.
  if (dc == nullptr) return false;
  dc->pos_x = x;
  dc->pos_y = y;
  return true;
}

bool LineTo(DeviceContext* dc, int x, int y) {
  if (dc == nullptr) return false;
  const int64_t x0 = dc->pos_x, y0 = dc->pos_y;
  // The current position moves even when the pen draws nothing or the line has no pixels.
  dc->pos_x = x;
  dc->pos_y = y;
  if (dc->pen == nullptr || dc->pen->null_object) return true;
  Drawing d(dc);
  const Clip c = SurfaceClip(d.s);
  const int64_t dx = x - x0, dy = y - y0;
  // Ties go to x: a 45-degree line steps along x.
  const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  const int64_t n = x_major ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);  // pixels, end excluded
  if (n == 0) return true;
  const int64_t major0 = x_major ? x0 : y0, dmajor = x_major ? dx : dy;
  const int64_t minor0 = x_major ? y0 : x0, dminor = x_major ? dy : dx;
  const int64_t step = dmajor > 0 ? 1 : -1;
  // Only the steps whose major coordinate is on the surface are walked, so a line of any length
  // costs at most the surface's size.
  const int64_t lo = x_major ? c.left : c.top, hi = (x_major ? c.right : c.bottom) - 1;
  int64_t k0 = 0, k1 = n - 1;
  if (step > 0) {
    k0 = std::max(k0, lo - major0);
    // k1 starts at n - 1 because the end point is excluded; these bounds keep only steps whose
    // major coordinate is on the surface.
    k1 = std::min(k1, hi - major0);
  } else {
    k0 = std::max(k0, major0 - hi);
    k1 = std::min(k1, major0 - lo);
  }
  if (k0 > k1) return true;
  const uint32_t px = PixelOf(dc->pen->color);
  // The minor coordinate is k * dminor / n rounded half away from the start:
  // off = floor((2k|dminor| + n) / 2n). One division for the first step, then the quotient and
  // remainder advance together (2|dminor| <= 2n, so by at most one a step).
  const int64_t two_n = 2 * n, rise = 2 * (dminor < 0 ? -dminor : dminor);
  // __int128 because k0 and rise can each reach about 2^33, so their product can exceed int64.
  // Example dx 4, dy 1: n 4, rise 2, two_n 8, and the minor offsets come out 0, 0, 1, 1.
  const __int128 num0 = static_cast<__int128>(k0) * rise + n;
  int64_t off = static_cast<int64_t>(num0 / two_n), rem = static_cast<int64_t>(num0 % two_n);
  for (int64_t k = k0; k <= k1; ++k) {
    // A negative dminor mirrors the offset, so rounding is symmetric about the start point.
    const int64_t major = major0 + k * step, minor = minor0 + (dminor < 0 ? -off : off);
    if (x_major) {
      // The minor coordinate can still be off the surface; RopPixel drops those pixels.
      RopPixel(d.s, c, major, minor, px, dc->rop2);
    } else {
      RopPixel(d.s, c, minor, major, px, dc->rop2);
    }
    rem += rise;
    if (rem >= two_n) {
      rem -= two_n;
      ++off;
    }
  }
  return true;
}

bool Rectangle(DeviceContext* dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return false;
  // Corners are ordered first, so any pair of corners gives the same rectangle.
  int64_t l = std::min(left, right), r = std::max(left, right);
  int64_t t = std::min(top, bottom), b = std::max(top, bottom);
  if (l == r || t == b) return true;
  Drawing d(dc);
  const Clip c = SurfaceClip(d.s);
  const bool pen = dc->pen != nullptr && !dc->pen->null_object;
  if (dc->brush != nullptr && !dc->brush->null_object) {
    const uint32_t px = PixelOf(dc->brush->color);
    // With a pen the fill is inset by one on the left and top; the fill always stops before the
    // last column and row, r - 1 and b - 1, so with a pen the outline surrounds it exactly.
    const int64_t inset = pen ? 1 : 0;
    const int64_t y0 = std::max(t + inset, c.top), y1 = std::min(b - 1, c.bottom);
    for (int64_t y = y0; y < y1; ++y) RopSpan(d.s, c, l + inset, r - 1, y, px, dc->rop2);
  }
  if (!pen) return true;
  // Each outline pixel once, so that R2_NOT twice gives the picture back.
  const uint32_t px = PixelOf(dc->pen->color);
  RopSpan(d.s, c, l, r, t, px, dc->rop2);
  // A one-row rectangle draws its single row once, and the side loops below cover only the rows
  // between top and bottom.
  if (b - 1 > t) RopSpan(d.s, c, l, r, b - 1, px, dc->rop2);
  const int64_t y0 = std::max(t + 1, c.top), y1 = std::min(b - 1, c.bottom);
  for (int64_t y = y0; y < y1; ++y) {
    RopPixel(d.s, c, l, y, px, dc->rop2);
    if (r - 1 > l) RopPixel(d.s, c, r - 1, y, px, dc->rop2);
  }
  return true;
}

int FillRect(DeviceContext* dc, const Rect* rect, GdiHandle brush) {
  // A pen or font passed as the brush is refused with 0.
  if (dc == nullptr || rect == nullptr || brush == nullptr || brush->kind != GdiKind::kBrush) {
    return 0;
  }
  // A null brush counts as success and draws nothing.
  if (brush->null_object) return 1;
  Drawing d(dc);
  // Drawn through FillClipped, so rectangles with right below left or bottom below top fill
  // nothing.
  FillClipped(d.s, SurfaceClip(d.s), rect->left, rect->top, rect->right, rect->bottom,
              PixelOf(brush->color));
  return 1;
}

ColorRef SetPixel(DeviceContext* dc, int x, int y, ColorRef color) {
  if (dc == nullptr) return kInvalidColor;
  Drawing d(dc);
  // Outside the surface nothing is written and kInvalidColor is returned.
  if (x < 0 || y < 0 || x >= d.s.width() || y >= d.s.height()) return kInvalidColor;
  d.s.Row(y)[x] = PixelOf(color);
  // Returns the colour with its top byte cleared, which is what GetPixel reads back.
  return color & 0xFFFFFF;
}

ColorRef GetPixel(DeviceContext* dc, int x, int y) {
  if (dc == nullptr) return kInvalidColor;
  Drawing d(dc);
  if (x < 0 || y < 0 || x >= d.s.width() || y >= d.s.height()) return kInvalidColor;
  // Converts the stored pixel back into 0x00BBGGRR order.
  return ColorOfPixel(d.s.Row(y)[x]);
}

// --- Read-back --------------------------------------------------------------------------------

int ReadSurfaceBits(const Surface& s, uint8_t* bits, size_t bits_size) {
  // Takes the lock itself, so the host can read a surface directly; under GetDIBits it is taken
  // recursively.
  SurfaceLock hold(s);
  const size_t w = s.width(), h = s.height();
  // An empty surface needs no buffer but still returns 0 rows when bits is null.
  if (bits == nullptr || bits_size < w * h * 3) return 0;
  for (size_t k = 0; k < h; ++k) {
    // Output row k is surface row h - 1 - k, giving a bottom-up picture.
    const uint32_t* row = s.Row(static_cast<int32_t>(h - 1 - k));
    uint8_t* out = bits + k * w * 3;
    for (size_t x = 0; x < w; ++x) {
      // Blue, green, red from the low byte up, the same layout StretchDIBits reads.
      out[3 * x] = static_cast<uint8_t>(row[x]);
      out[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
      out[3 * x + 2] = static_cast<uint8_t>(row[x] >> 16);
    }
  }
  return static_cast<int>(h);
}

int GetDIBits(DeviceContext* dc, uint8_t* bits, size_t bits_size) {
  if (dc == nullptr) return 0;
  // Drawing brings a window's surface to its current size before it is read.
  Drawing d(dc);
  return ReadSurfaceBits(d.s, bits, bits_size);
}

}  // namespace ovix
