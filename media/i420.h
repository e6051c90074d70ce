#pragma once
// 24-bit bottom-up pictures (rows of width x 3 bytes, blue, green, red, bottom row first) to I420
// ("IYUV": a top-down Y plane of width x height bytes, then the U and the V plane of
// width/2 x height/2 bytes each), studio range, BT.601 weights in 8-bit fixed point:
//   Y = (66 R + 129 G + 25 B + 4224) >> 8
//   U = ((112 B - 38 R - 74 G + 128) >> 8) + 128,  V = ((112 R - 94 G - 18 B + 128) >> 8) + 128
// where U and V take the rounded mean of each 2 x 2 block. Every sum fits 16 bits, so the vector
// versions compute exactly the same bytes as the portable one.
#include <cstddef>
#include <cstdint>

namespace ovix {

enum class I420Simd { kPortable, kAvx2 };

// Whether this processor runs the given version.
bool I420SimdAvailable(I420Simd simd);
// The fastest version this processor runs.
I420Simd BestI420Simd();
const char* I420SimdName(I420Simd simd);

// Bytes of an I420 picture; width and height must be even.
inline size_t I420Size(int width, int height) {
  return static_cast<size_t>(width) * height * 3 / 2;
}

// Converts a picture of even width and height into i420 (I420Size bytes). A version this
// processor does not run falls back to the portable one.
void ConvertBgrToI420(const uint8_t* bgr, int width, int height, uint8_t* i420,
                      I420Simd simd = BestI420Simd());

}  // namespace ovix
