#pragma once
// libjpeg-turbo (TurboJPEG) as the reference codec of the decoder's tests and benchmark:
// compression of test scenes with the standard tables, and its fast decode.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ovix::test {

enum class Chroma { k420, k422 };

// Compresses top-down BGR pixels (rows of width * 3 bytes) with the standard Huffman tables.
inline std::vector<uint8_t> TurboCompress(const std::vector<uint8_t>& bgr, int width, int height,
                                          Chroma chroma, int quality) {
  tjhandle h = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(h, bgr.data(), width, width * 3, height, TJPF_BGR, &out, &size,
                             chroma == Chroma::k420 ? TJSAMP_420 : TJSAMP_422, quality, 0);
  std::vector<uint8_t> jpeg;
  if (rc == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(h);
  return jpeg;
}

// libjpeg-turbo's decode with the given TurboJPEG flags into BGR rows of exactly width * 3
// bytes. Empty on failure.
inline std::vector<uint8_t> TurboDecode(const std::vector<uint8_t>& jpeg, int flags,
                                        int* width = nullptr, int* height = nullptr) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  std::vector<uint8_t> bgr;
  if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &ht, &subsamp, &colorspace) == 0) {
    bgr.resize(static_cast<size_t>(w) * ht * 3);
    if (tjDecompress2(h, jpeg.data(), jpeg.size(), bgr.data(), w, w * 3, ht, TJPF_BGR, flags) !=
        0) {
      bgr.clear();
    }
  }
  tjDestroy(h);
  if (width) *width = w;
  if (height) *height = ht;
  return bgr;
}

// libjpeg-turbo's fast decode (fast IDCT, upsampling by repetition) into bottom-up BGR rows.
inline std::vector<uint8_t> TurboDecodeFast(const std::vector<uint8_t>& jpeg) {
  return TurboDecode(jpeg, TJFLAG_BOTTOMUP | TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
}

// Its accurate decode (exact IDCT), with the same upsampling and row order.
inline std::vector<uint8_t> TurboDecodeAccurate(const std::vector<uint8_t>& jpeg) {
  return TurboDecode(jpeg, TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE);
}

// Peak signal-to-noise ratio in dB of two equally long 8-bit pictures (99 when identical).
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

inline int MaxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace ovix::test
