#pragma once
// Arithmetic of the encoder on one coding unit (16 x 8 pixels) and one block, in a portable
// form and in SIMD forms that give the same bits: the same IEEE operations in the same order,
// never fused. A SIMD path multiplies by a reciprocal only where the error bound shows that the
// result rounds as the division's would, and divides everywhere else.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ovix::jpeg {

// Samples of one coding unit, rows from the top: luma as two 8 x 8 blocks side by side, chroma
// halved horizontally. Values are integers (luma) or halves of integers (chroma), 0..255.
struct McuSamples {
  alignas(32) float y_left[64];
  alignas(32) float y_right[64];
  alignas(32) float cb[64];
  alignas(32) float cr[64];
};

// The portable forward DCT alone: 64 samples to 64 descaled coefficients.
void ForwardDct(const float* samples, float* coefficients);

// The AAN constants and the descale divisors 16 c(u) c(v), with c(0) = cos(pi/4) and
// c(k) = cos(k pi / 16), row u vertical frequency.
constexpr double kAanC4 = 0.70710678118654752440;     // cos(pi/4)
constexpr double kAanC6 = 0.38268343236508977173;     // cos(3pi/8)
constexpr double kAanC2mC6 = 0.54119610014619698440;  // cos(pi/8) - cos(3pi/8)
constexpr double kAanC2pC6 = 1.30656296487637652786;  // cos(pi/8) + cos(3pi/8)
constexpr double kDescaleCos[8] = {
    0.70710678118654752440, 0.98078528040323044913, 0.92387953251128675613, 0.83146961230254523708,
    0.70710678118654752440, 0.55557023301960222474, 0.38268343236508977173, 0.19509032201612826785,
};
constexpr std::array<double, 64> MakeDctDivisors() {
  std::array<double, 64> d{};
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) d[u * 8 + v] = 16.0 * kDescaleCos[u] * kDescaleCos[v];
  }
  return d;
}
inline constexpr std::array<double, 64> kDctDivisors = MakeDctDivisors();

// A quantisation table (natural order) as the transform takes it: the divisors, and for the
// SIMD paths the reciprocal of each divisor times the descale divisor, which gives every
// coefficient not close to a rounding boundary without a division.
struct EncoderQuant {
  alignas(32) float divisor[64];
  alignas(64) double scale[64];  // rows of eight: one 512-bit load each
};
constexpr EncoderQuant MakeEncoderQuant(const uint8_t table[64]) {
  EncoderQuant q{};
  for (int i = 0; i < 64; ++i) {
    q.divisor[i] = table[i];
    q.scale[i] = 1.0 / (kDctDivisors[i] * table[i]);
  }
  return q;
}

// One encode's working set: the quantisation tables, the samples of the coding unit and the
// block being coded and the next.
struct CodingWork {
  const EncoderQuant* luma = nullptr;
  const EncoderQuant* chroma = nullptr;
  McuSamples mcu;
  alignas(32) int16_t coefficients[2][64];
};

struct EncoderKernels {
  // Colour conversion of 8 rows of 16 pixels (B, G, R); row r from the top at top + r * stride.
  // Y = 0.114 B + 0.587 G + 0.299 R, Cb = 0.499 B - 0.331 G - 0.168 R + 128,
  // Cr = 0.5 R - 0.419 G - 0.081 B + 128, in single precision, each rounded half away from zero
  // and limited to 0..255; chroma of a pixel pair is (left + right) * 0.5.
  void (*convert)(const uint8_t* top, ptrdiff_t stride, McuSamples* mcu);
  // Forward DCT of one block of samples (level shift, AAN factorisation in double precision,
  // rows then columns, descaled by division and stored as floats), then quantisation: the
  // coefficient divided by the table entry in single precision, rounded half away from zero.
  // Natural order throughout.
  void (*transform)(const float* samples, const EncoderQuant& quant, int16_t* coefficients);
  // The entropy-coded data of a whole picture of an accepted size, converted, transformed and
  // coded with this path's instructions, into `out` (room for the worst case); returns its
  // length.
  uint32_t (*code_picture)(const uint8_t* pixels, int width, int height, CodingWork* work,
                           uint8_t* out);
};

extern const EncoderKernels kPortableEncoderKernels;
// nullptr when the build or the processor has no such path.
const EncoderKernels* Avx2EncoderKernels();
const EncoderKernels* Avx512EncoderKernels();

// One-dimensional AAN forward transform of d0..d7 in place, for doubles or for vectors of
// doubles with element-wise operators (the same operations in the same order either way).
// Outputs are in frequency order and carry the factorisation's scale.
template <typename T>
inline __attribute__((always_inline)) void Aan1D(T& d0, T& d1, T& d2, T& d3, T& d4, T& d5, T& d6,
                                                 T& d7, const T& c4, const T& c6, const T& c2mc6,
                                                 const T& c2pc6) {
  const T t0 = d0 + d7, t7 = d0 - d7;
  const T t1 = d1 + d6, t6 = d1 - d6;
  const T t2 = d2 + d5, t5 = d2 - d5;
  const T t3 = d3 + d4, t4 = d3 - d4;
  // Even part.
  const T t10 = t0 + t3, t13 = t0 - t3;
  const T t11 = t1 + t2, t12 = t1 - t2;
  d0 = t10 + t11;
  d4 = t10 - t11;
  const T z1 = (t12 + t13) * c4;
  d2 = t13 + z1;
  d6 = t13 - z1;
  // Odd part.
  const T o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  const T z5 = (o10 - o12) * c6;
  const T z2 = c2mc6 * o10 + z5;
  const T z4 = c2pc6 * o12 + z5;
  const T z3 = o11 * c4;
  const T z11 = t7 + z3, z13 = t7 - z3;
  d5 = z13 + z2;
  d3 = z13 - z2;
  d1 = z11 + z4;
  d7 = z11 - z4;
}

}  // namespace ovix::jpeg
