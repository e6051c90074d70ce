#pragma once
// Text rasterised at a pixel size. Every face the control asks for ("System", "MS Shell Dlg" or
// any other) is DejaVu Sans, found through fontconfig and drawn by FreeType. Text is 8-bit: each
// byte is one character, bytes above 0x7F read as Latin-1. A face renders all 256 glyphs when it
// is made, so drawing never allocates and a face can be shared between threads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovix {

struct FontRequest {
  // Windows logical-font rules: above 0 the height of the character cell, below 0 the em size,
  // 0 the default (a 16-pixel cell).
  int32_t height = 0;
  // Average character width; 0 keeps the face's own proportions.
  int32_t width = 0;
  int32_t weight = 0;  // 600 and above: bold
  bool antialiased = true;
  std::string face;  // recorded only; every face maps to DejaVu Sans
};

// One character: its coverage bitmap (one byte per pixel, 0..255, rows top-down) placed with its
// top-left at (pen x + left, baseline - top).
struct Glyph {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t rows = 0;
  int32_t advance = 0;
  uint32_t offset = 0;  // into FontFace::coverage
};

class FontFace {
 public:
  // Faces are kept per request for the life of the process; a second request is a look-up.
  static std::shared_ptr<const FontFace> Get(const FontRequest& request);

  const FontRequest& request() const { return request_; }
  int32_t ascent() const { return ascent_; }
  int32_t descent() const { return descent_; }
  int32_t height() const { return ascent_ + descent_; }  // the character cell
  int32_t internal_leading() const { return internal_leading_; }
  int32_t external_leading() const { return external_leading_; }
  int32_t average_char_width() const { return average_char_width_; }
  int32_t max_char_width() const { return max_char_width_; }
  // False when no font file could be loaded: such a face has metrics but draws nothing.
  bool loaded() const { return loaded_; }

  const Glyph& GlyphOf(uint8_t byte) const { return glyphs_[byte]; }
  const uint8_t* Coverage(const Glyph& g) const { return coverage_.data() + g.offset; }
  // Sum of the advances; control characters (below 0x20, 0x7F..0x9F) take no room.
  int64_t TextWidth(const uint8_t* text, size_t length) const;

  explicit FontFace(const FontRequest& request);

 private:
  FontRequest request_;
  bool loaded_ = false;
  int32_t ascent_ = 13;
  int32_t descent_ = 3;
  int32_t internal_leading_ = 0;
  int32_t external_leading_ = 0;
  int32_t average_char_width_ = 7;
  int32_t max_char_width_ = 14;
  Glyph glyphs_[256];
  std::vector<uint8_t> coverage_;
};

// The font file fontconfig gives for DejaVu Sans at this weight; empty when there is none.
std::string FindFontFile(int32_t weight);

}  // namespace ovix
