#pragma once
// Block arithmetic of the decoder: inverse DCT and colour conversion, in a portable form and
// in SIMD forms that give the same bytes. (Declarations only: this header is also read by
// files built for other instruction sets.)
#include <cstddef>
#include <cstdint>

namespace ovix::jpeg {

// The prescale table in the two widths the kernels multiply with.
struct Prescale {
  alignas(32) int16_t p16[64];
  alignas(32) int32_t p32[64];
};

// Coefficients of a block: 64 in natural order, then a spill slot (index 64) where a corrupt
// run past position 63 lands before the block is decoded again the exact way.
constexpr int kCoefStride = 80;
// Which coefficients of a block may be nonzero: the transform takes a shortcut for the first two.
enum BlockShape : uint8_t {
  kShapeDcOnly = 0,
  kShapeCorner = 1,  // rows and columns 0..3 only
  kShapeFull = 2,
};
// Blocks of one unit: Y0..Y3 (Y2, Y3 only in layout 420), then Cb, then Cr.
constexpr int kCb = 4;
constexpr int kCr = 5;

struct Kernels {
  // Vector arithmetic on one block: coefficients (natural order) times quant as 16-bit
  // products, the low 16 bits times the prescale table, columns first with
  // mul(K, v) = ((v >> 1) * K) >> 8 in 32-bit lanes, then rows, then `level` added.
  // Writes 64 samples (8.8 fixed point) and clears the coefficients.
  void (*transform)(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                    int32_t level);
  // The same for a block whose coefficients outside rows and columns 0..3 are zero; clears
  // only that corner.
  void (*transform_corner)(int16_t* coef, const int16_t* quant, const Prescale& prescale,
                           int32_t* out, int32_t level);
  // Colour conversion and store of 8 rows of 16 pixels: luma from two blocks side by side,
  // chroma from 8-wide rows (already without the 128 offset) doubled horizontally; pixel row r
  // takes chroma row r >> vshift. Writes B, G, R bytes; row r at out + r * stride.
  void (*convert)(const int32_t* y_left, const int32_t* y_right, const int32_t* cb,
                  const int32_t* cr, int vshift, uint8_t* out, ptrdiff_t stride);
  // A whole unit from coefficients to pixels (16 x 16 in layout 420, 16 x 8 in 422), the same
  // bytes as transform, transform_corner (or the DC-only fill) and convert: the six blocks
  // kCoefStride apart from `coef`, their shapes (put back to DC-only) and the coefficients
  // cleared. nullptr on paths that go block by block.
  void (*unit)(int16_t* coef, uint8_t* shape, bool layout420, const int16_t* quant_luma,
               const int16_t* quant_chroma, const Prescale& prescale, uint8_t* out,
               ptrdiff_t stride);
};

extern const Kernels kPortableKernels;
// nullptr when the build has no such path.
const Kernels* Sse2Kernels();
const Kernels* Avx2Kernels();
const Kernels* Avx512Kernels();

// The other arithmetic variants, portable only.
// kVectorNarrow: as `transform`, but mul takes v >> 1 as a signed 16-bit value.
void TransformNarrow(int16_t* coef, const int16_t* quant, const Prescale& prescale, int32_t* out,
                     int32_t level);
// kScalar: 32-bit products (the full DC value in `dc`), rows first, mul = (K * v) >> 9.
void TransformScalar(int16_t* coef, int32_t dc, const int32_t* quant, const int32_t* prescale,
                     int32_t* out, int32_t level);

}  // namespace ovix::jpeg
