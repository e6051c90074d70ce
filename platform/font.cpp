/*
 * Turns font requests into FontFace objects that hold metrics and all 256 rendered glyphs. Get
 * normalises a request, looks it up in a process-wide cache under FontMutex and builds each face
 * once. The constructor takes the DejaVu Sans file from FindFontFile (cached per weight) and sizes
 * it with FreeType from the OS/2 table's Windows metrics. It then renders every non-control byte
 * into one coverage buffer. The FreeType face is freed before the constructor returns, so a
 * finished face needs no library state to draw.
 */
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace ovix {
namespace {

// FreeType's library object and fontconfig are not safe to use from two threads at once; every
// face is made under this lock (drawing afterwards needs no lock).
std::mutex& FontMutex() {
  static std::mutex m;
  return m;
}

FT_Library Library() {
  // Initialised once, which the language makes thread-safe. A failed init stays null, and every
  // face is then left unloaded.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return library;
}

// A hostile size must not make a face of gigabytes: cells and widths are kept to 256 pixels.
constexpr int32_t kMaxPixels = 256;
constexpr int32_t kDefaultCell = 16;

bool IsControl(unsigned byte) {
  // C0 controls, DEL and the C1 range 0x80..0x9F get no glyph.
  return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
}

}  // namespace

namespace {

// A private configuration, destroyed after the look-up: fontconfig's process-wide one is never
// freed, which the leak checker of the sanitizer builds would report.
std::string LookUpFontFile(int32_t weight) {
  std::string file;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  if (pattern != nullptr) {
    // Only regular and bold are asked for, matching FindFontFile's two cache slots.
    FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match != nullptr) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        file = reinterpret_cast<const char*>(path);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return file;
}

}  // namespace

std::string FindFontFile(int32_t weight) {
  static std::mutex lock;
  static std::string files[2];
  static bool looked[2] = {false, false};
  std::lock_guard<std::mutex> hold(lock);
  // Slot 0 is regular and slot 1 bold. A failed lookup is cached too, as an empty name, so
  // fontconfig is not asked again.
  const int bold = weight >= 600 ? 1 : 0;
  if (!looked[bold]) {
    files[bold] = LookUpFontFile(weight);
    looked[bold] = true;
  }
  return files[bold];
}

std::shared_ptr<const FontFace> FontFace::Get(const FontRequest& request) {
  FontRequest key = request;
  // Normalising before keying merges requests. Heights 300 and 256 share one face, as do weights
  // 600 and 900, which both become 700.
  key.height = std::clamp(key.height, -kMaxPixels, kMaxPixels);
  key.width = std::clamp(key.width, 0, kMaxPixels);
  key.weight = key.weight >= 600 ? 700 : 400;
  using Key = std::tuple<int32_t, int32_t, int32_t, bool>;
  static std::map<Key, std::shared_ptr<const FontFace>> faces;
  std::lock_guard<std::mutex> hold(FontMutex());
  // operator[] inserts an empty slot on first use. Building under the lock means two threads never
  // build the same key twice.
  auto& slot = faces[Key{key.height, key.width, key.weight, key.antialiased}];
  if (slot == nullptr) slot = std::make_shared<FontFace>(key);
  return slot;
}

int64_t FontFace::TextWidth(const uint8_t* text, size_t length) const {
  int64_t width = 0;
  // Skipped glyphs keep advance 0. The int64 sum keeps long texts from overflowing.
  for (size_t i = 0; i < length; ++i) width += glyphs_[text[i]].advance;
  return width;
}

// Called with FontMutex held (from Get).
FontFace::FontFace(const FontRequest& request) : request_(request) {
  FT_Library library = Library();
  const std::string file = FindFontFile(request.weight);
  FT_Face face = nullptr;
  if (library == nullptr || file.empty() || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
    return;
  }
  // 2048 units per em is used when the face reports none.
  const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  double win_ascent = face->ascender, win_descent = -face->descender, average = upem / 2;
  double line_gap = 0;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      // The cell of a Windows font is its usWin ascent plus descent; the external leading is
      // what the line gap adds beyond the cell.
      line_gap = std::max(0.0, double(face->height) - os2->usWinAscent - os2->usWinDescent);
      win_ascent = os2->usWinAscent;
      win_descent = os2->usWinDescent;
    }
    if (os2->xAvgCharWidth > 0) average = os2->xAvgCharWidth;
  }
  const double cell_units = std::max(1.0, win_ascent + win_descent);
  // A positive height is the cell as given and 0 is the 16-pixel default. A negative height leaves
  // the cell at 0, so the em size alone sets the descent below.
  const int32_t cell = request.height > 0 ? request.height : request.height == 0 ? kDefaultCell : 0;
  // Example: a 16-pixel cell with 2048 units per em and a usWin ascent plus descent of 2384 gives
  // em_y = 16 * 2048 / 2384 ≈ 13.7 pixels.
  const double em_y = request.height < 0 ? -request.height : cell * upem / cell_units;
  const double em_x = request.width > 0 ? request.width * upem / average : em_y;
  // FreeType takes 26.6 fixed point; at 72 dpi one point is one pixel.
  FT_Set_Char_Size(face, std::lround(em_x * 64), std::lround(em_y * 64), 72, 72);

  ascent_ = static_cast<int32_t>(std::lround(win_ascent * em_y / upem));
  // With a cell the descent takes whatever the rounded ascent leaves, so height() equals the cell
  // exactly.
  descent_ = cell > 0 ? std::max(0, cell - ascent_)
                      : static_cast<int32_t>(std::lround(win_descent * em_y / upem));
  // The part of the cell above the em size, never negative.
  internal_leading_ = std::max<int32_t>(0, height() - static_cast<int32_t>(std::lround(em_y)));
  external_leading_ = static_cast<int32_t>(std::lround(line_gap * em_y / upem));
  average_char_width_ = std::max<int32_t>(1, std::lround(average * em_x / upem));

  const FT_Int32 load =
      FT_LOAD_RENDER | (request.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  int32_t widest = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    Glyph& g = glyphs_[byte];
    // The offset is set before any skip, so a skipped glyph has zero size and still points at a
    // valid place in coverage_.
    g.offset = static_cast<uint32_t>(coverage_.size());
    if (IsControl(byte) || FT_Load_Char(face, byte, load) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int32_t>(bm.width);
    g.rows = static_cast<int32_t>(bm.rows);
    // The advance is in 26.6 units; adding 32 before the shift rounds to the nearest pixel.
    g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    widest = std::max(widest, g.advance);
    const int pitch = std::abs(bm.pitch);
    for (int32_t y = 0; y < g.rows; ++y) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * pitch;
      for (int32_t x = 0; x < g.width; ++x) {
        uint8_t a;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
          // Mono rows pack eight pixels per byte, most significant bit first; each pixel becomes 0
          // or 255.
          a = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
          a = row[x];
        }
        coverage_.push_back(a);
      }
    }
  }
  // The widest advance, but never less than the average width.
  max_char_width_ = std::max(widest, average_char_width_);
  FT_Done_Face(face);
  loaded_ = true;
}

}  // namespace ovix
