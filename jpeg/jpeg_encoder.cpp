// The still-picture encoder: header template, Huffman coding, the coding-unit loop and the file
// assembly. The arithmetic on samples lives in the kernels (portable and SIMD).
#include "jpeg/jpeg_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpeg/jpeg_encoder_kernels.h"
#include "jpeg/jpeg_tables.h"
#include "platform/cpu_features.h"

namespace ovix {
namespace {

// Quantisation tables in natural (row-major) order, row = vertical frequency.
constexpr uint8_t kLumaQuant[64] = {
    2,  1,  1,  2,  3, 5, 6, 7,  1,  1,  1,  2,  3, 7,  7,  6,  1,  1,  2,  3,  5, 7,
    8,  7,  1,  2,  2, 3, 6, 10, 10, 7,  2,  2,  4, 7,  8,  13, 12, 9,  3,  4,  6, 8,
    10, 13, 14, 11, 6, 8, 9, 10, 12, 15, 15, 12, 9, 11, 11, 12, 14, 12, 12, 12,
};
constexpr uint8_t kChromaQuant[64] = {
    3,  3,  4,  8,  18, 18, 18, 18, 3,  3,  4,  12, 18, 18, 18, 18, 4,  4,  10, 18, 18, 18,
    18, 18, 8,  12, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
};

// The standard Huffman tables and the zig-zag order are the decoder's (jpeg_tables.h).
using jpeg::kZigzag;

struct HeaderTemplate {
  std::array<uint8_t, kJpegHeaderBytes> bytes{};
  size_t length = 0;
};
constexpr HeaderTemplate MakeHeaderTemplate() {
  HeaderTemplate h;
  std::array<uint8_t, kJpegHeaderBytes>& t = h.bytes;
  size_t& p = h.length;
  const auto put = [&](int b) { t[p++] = static_cast<uint8_t>(b); };
  const auto put16 = [&](int v) {
    put(v >> 8);
    put(v & 0xFF);
  };
  const auto put_text = [&](const char* s) {
    while (*s != '\0') put(*s++);
    put(0);
  };
  put16(0xFFD8);
  put16(0xFFE0);  // JFIF: version 1.0, 72 x 72 dots per inch, no thumbnail
  put16(16);
  put_text("JFIF");
  put16(0x0100);
  put(1);
  put16(72);
  put16(72);
  put16(0);
  put16(0xFFFE);
  put16(31);
  put_text("TALVEX IMAGING CO., LTD. V01");
  put16(0xFFDB);
  put16(132);
  put(0x00);
  for (int k = 0; k < 64; ++k) put(kLumaQuant[kZigzag[k]]);
  put(0x01);
  for (int k = 0; k < 64; ++k) put(kChromaQuant[kZigzag[k]]);
  put16(0xFFC4);
  put16(418);
  const std::pair<int, const jpeg::HuffmanCodeSet*> tables[] = {{0x00, &jpeg::kLumaDcCodes},
                                                                {0x01, &jpeg::kChromaDcCodes},
                                                                {0x10, &jpeg::kLumaAcCodes},
                                                                {0x11, &jpeg::kChromaAcCodes}};
  for (const auto& [id, list] : tables) {
    put(id);
    for (uint8_t b : list->bits) put(b);
    for (int i = 0; i < list->count; ++i) put(list->values[i]);
  }
  put16(0xFFC0);  // baseline, 8-bit, 240 x 320, Y 2x1 with table 0, Cb and Cr 1x1 with table 1
  put16(17);
  put(8);
  put16(240);
  put16(320);
  put(3);
  for (int b : {1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}) put(b);
  put16(0xFFDA);  // one interleaved scan of the three components, spectral 0..63
  put16(12);
  put(3);
  for (int b : {1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}) put(b);
  return h;
}
static_assert(MakeHeaderTemplate().length == kJpegHeaderBytes);

// Code and length of every symbol of one table (Annex C: canonical codes by length).
struct HuffmanCodes {
  uint16_t code[256];
  uint8_t length[256];
};
constexpr HuffmanCodes MakeCodes(const jpeg::HuffmanCodeSet& list) {
  HuffmanCodes c{};
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < list.bits[len - 1]; ++i, ++k) {
      c.code[list.values[k]] = static_cast<uint16_t>(code++);
      c.length[list.values[k]] = static_cast<uint8_t>(len);
    }
    code <<= 1;
  }
  return c;
}
constexpr HuffmanCodes kDcCodes[2] = {MakeCodes(jpeg::kLumaDcCodes),
                                      MakeCodes(jpeg::kChromaDcCodes)};
constexpr HuffmanCodes kAcCodes[2] = {MakeCodes(jpeg::kLumaAcCodes),
                                      MakeCodes(jpeg::kChromaAcCodes)};

// The whole code of an AC symbol for a run of 0..15 zeros and a value below kSmallAc in
// magnitude: the symbol's code followed by the value bits, shifted left by 5, with the bit count
// in the low 5 bits. Most coefficients are small, and this skips the size and sign arithmetic.
constexpr int kSmallAc = 32;
struct SmallAcCodes {
  uint32_t entry[16][2 * kSmallAc];  // [run][value + kSmallAc]
};
constexpr SmallAcCodes MakeSmallAcCodes(const HuffmanCodes& ac) {
  SmallAcCodes t{};
  for (int run = 0; run < 16; ++run) {
    for (int value = 1 - kSmallAc; value < kSmallAc; ++value) {
      if (value == 0) continue;
      const int magnitude = value < 0 ? -value : value;
      int size = 0;
      while ((magnitude >> size) != 0) ++size;
      const uint32_t extra =
          static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
      const int symbol = run * 16 + size;
      const uint32_t bits = (static_cast<uint32_t>(ac.code[symbol]) << size) | extra;
      t.entry[run][value + kSmallAc] = bits << 5 | static_cast<uint32_t>(ac.length[symbol] + size);
    }
  }
  return t;
}
constexpr SmallAcCodes kSmallAcCodes[2] = {MakeSmallAcCodes(kAcCodes[0]),
                                           MakeSmallAcCodes(kAcCodes[1])};

// Largest magnitudes the tables can code: DC category 11, AC size 10.
constexpr int kMaxDcCategory = 11;
constexpr int kMaxAcSize = 10;

constexpr std::array<float, 64> MakeQuant(const uint8_t* table) {
  std::array<float, 64> q{};
  for (int i = 0; i < 64; ++i) q[i] = table[i];
  return q;
}
constexpr std::array<float, 64> kQuantLuma = MakeQuant(kLumaQuant);
constexpr std::array<float, 64> kQuantChroma = MakeQuant(kChromaQuant);

// Bits of the worst block: DC code and category 11, 63 AC codes of 16 bits with 10 value bits
// (a run of sixteen zeros costs less than sixteen such codes), an end-of-block code. The
// capacity adds one byte for the flush.
constexpr size_t kMaxBlockBits = (16 + 11) + 63 * (16 + kMaxAcSize) + 16;

void LogToStderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}
std::atomic<JpegEncoderLogSink> g_log_sink{LogToStderr};

void Log(const char* line) {
  g_log_sink.load()(line);
}

int BitCount(uint32_t v) {
  return v == 0 ? 0 : 32 - __builtin_clz(v);
}

// The code of `symbol` followed by the `size` low bits of value (value - 1 when negative).
inline __attribute__((always_inline)) void PutSymbol(const HuffmanCodes& codes, int symbol,
                                                     int32_t value, int size, JpegBitWriter& w) {
  const uint32_t extra = static_cast<uint32_t>(value + (value >> 31)) & ((1u << size) - 1);
  w.PutCleanBits((static_cast<uint64_t>(codes.code[symbol]) << size) | extra,
                 codes.length[symbol] + size);
}

// Bit k set where the coefficient at zig-zag position k (1..63) is not zero.
inline uint64_t NonZeroMask(const int16_t zz[64]) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(zeros))) << (16 * i);
  }
  return mask & ~uint64_t{1};
#else
  uint64_t mask = 0;
  for (int k = 1; k < 64; ++k) mask |= static_cast<uint64_t>(zz[k] != 0) << k;
  return mask;
#endif
}

void LogCodingError(const char* what, int value) {
  char line[96];
  std::snprintf(line, sizeof(line), "JPEG encoder: %s (%d)", what, value);
  Log(line);
}

inline __attribute__((always_inline)) void CodeBlock(const int16_t coefficients[64], bool chroma,
                                                     int32_t* predictor, JpegBitWriter& w) {
  const HuffmanCodes& dc = kDcCodes[chroma];
  const HuffmanCodes& ac = kAcCodes[chroma];
  const SmallAcCodes& small = kSmallAcCodes[chroma];

  int32_t diff = coefficients[0] - *predictor;
  int size = BitCount(static_cast<uint32_t>(diff < 0 ? -diff : diff));
  if (size > kMaxDcCategory) [[unlikely]] {
    LogCodingError("DC_L_Huffman_coding Error!!! difference", diff);
    const int32_t limit = (1 << kMaxDcCategory) - 1;
    diff = std::clamp(diff, -limit, limit);
    size = kMaxDcCategory;
  }
  // The predictor follows what a decoder reconstructs.
  *predictor += diff;
  PutSymbol(dc, size, diff, size, w);

  alignas(16) int16_t zz[64];
  for (int k = 0; k < 64; ++k) zz[k] = coefficients[kZigzag[k]];
  uint64_t nonzero = NonZeroMask(zz);
  int last = 0;
  while (nonzero != 0) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    while (run >= 16) {
      w.PutCleanBits(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    int32_t value = zz[k];
    if (static_cast<uint32_t>(value + kSmallAc - 1) < 2 * kSmallAc - 1) {
      const uint32_t e = small.entry[run][value + kSmallAc];
      w.PutCleanBits(e >> 5, static_cast<int>(e & 31));
      continue;
    }
    // Not zero, so the count needs no test for it.
    int vsize = 32 - __builtin_clz(static_cast<uint32_t>(value < 0 ? -value : value));
    if (vsize > kMaxAcSize) [[unlikely]] {
      LogCodingError("ENCODEL Error!!! coefficient", value);
      const int32_t limit = (1 << kMaxAcSize) - 1;
      value = std::clamp(value, -limit, limit);
      vsize = kMaxAcSize;
    }
    PutSymbol(ac, run * 16 + vsize, value, vsize, w);
  }
  if (last != 63) w.PutCleanBits(ac.code[0x00], ac.length[0x00]);
}

const jpeg::EncoderKernels* KernelsFor(JpegEncoderSimd simd) {
  if (simd == JpegEncoderSimd::kAvx2 && CpuHasAvx2()) return jpeg::Avx2EncoderKernels();
  return simd == JpegEncoderSimd::kPortable ? &jpeg::kPortableEncoderKernels : nullptr;
}

}  // namespace

const std::array<uint8_t, kJpegHeaderBytes> kJpegHeaderTemplate = MakeHeaderTemplate().bytes;

const char* DescribeJpegEncodeStatus(JpegEncodeStatus status) {
  switch (status) {
    case JpegEncodeStatus::kOk:
      return "ok";
    case JpegEncodeStatus::kNoPixels:
      return "the picture has no pixels";
    case JpegEncodeStatus::kWidthNotBy16:
      return "the width is not a multiple of 16";
    case JpegEncodeStatus::kHeightNotBy8:
      return "the height is not a multiple of 8";
    case JpegEncodeStatus::kTooManyRows:
      return "the picture has more than 1200 rows";
    case JpegEncodeStatus::kTooWide:
      return "the picture is wider than 65520 pixels";
    case JpegEncodeStatus::kBufferTooSmall:
      return "the output buffer is too small";
  }
  return "unknown";
}

JpegEncodeStatus CheckJpegEncodeSize(int width, int height) {
  if (width <= 0 || height <= 0) return JpegEncodeStatus::kNoPixels;
  if (width % 16 != 0) return JpegEncodeStatus::kWidthNotBy16;
  if (height % 8 != 0) return JpegEncodeStatus::kHeightNotBy8;
  if (height > kJpegEncodeMaxRows) return JpegEncodeStatus::kTooManyRows;
  if (width > kJpegEncodeMaxWidth) return JpegEncodeStatus::kTooWide;
  return JpegEncodeStatus::kOk;
}

size_t JpegCodedCapacity(int width, int height) {
  // Two luma and two chroma blocks per 16 x 8 coding unit; one flush byte.
  const size_t blocks = static_cast<size_t>(width / 16) * static_cast<size_t>(height / 8) * 4;
  return (blocks * kMaxBlockBits + 7) / 8 + 1 + kJpegBitWriterSlack;
}

size_t JpegFileCapacity(int width, int height) {
  return kJpegHeaderBytes + 2 * JpegCodedCapacity(width, height) + 2;
}

bool JpegEncoderSimdAvailable(JpegEncoderSimd simd) {
  return KernelsFor(simd) != nullptr;
}

JpegEncoderSimd BestJpegEncoderSimd() {
  return JpegEncoderSimdAvailable(JpegEncoderSimd::kAvx2) ? JpegEncoderSimd::kAvx2
                                                          : JpegEncoderSimd::kPortable;
}

const char* JpegEncoderSimdName(JpegEncoderSimd simd) {
  return simd == JpegEncoderSimd::kAvx2 ? "avx2" : "portable";
}

JpegEncoderLogSink SetJpegEncoderLogSink(JpegEncoderLogSink sink) {
  return g_log_sink.exchange(sink != nullptr ? sink : LogToStderr);
}

void CodeJpegBlock(const int16_t coefficients[64], bool chroma, int32_t* predictor,
                   JpegBitWriter* writer) {
  // A copy the compiler can keep in registers; the output bytes do not alias it.
  JpegBitWriter w = *writer;
  CodeBlock(coefficients, chroma, predictor, w);
  *writer = w;
}

struct JpegEncoder::Work {
  jpeg::McuSamples mcu;
  alignas(32) int16_t coefficients[2][64];  // the block being coded and the next
  const jpeg::EncoderKernels* kernels = nullptr;
};

JpegEncoder::JpegEncoder(JpegEncoderSimd simd) : simd_(simd), work_(new Work) {
  work_->kernels = KernelsFor(simd);
  if (work_->kernels == nullptr) {
    simd_ = JpegEncoderSimd::kPortable;
    work_->kernels = &jpeg::kPortableEncoderKernels;
  }
}

JpegEncoder::~JpegEncoder() {
  delete work_;
}

JpegEncodeStatus JpegEncoder::EncodeJpeg(const uint8_t* pixels, int width, int height, uint8_t* out,
                                         size_t capacity, uint32_t* length) {
  *length = 0;
  const JpegEncodeStatus status = CheckJpegEncodeSize(width, height);
  if (status != JpegEncodeStatus::kOk) return status;
  if (capacity < JpegCodedCapacity(width, height)) return JpegEncodeStatus::kBufferTooSmall;

  Work& w = *work_;
  const jpeg::EncoderKernels& k = *w.kernels;
  JpegBitWriter writer;
  writer.Reset(out);
  int32_t predictors[3] = {0, 0, 0};  // Y, Cb, Cr
  const float* const samples[4] = {w.mcu.y_left, w.mcu.y_right, w.mcu.cb, w.mcu.cr};
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 3;
  const int units_across = width / 16;
  const int blocks = units_across * (height / 8) * 4;  // Y left, Y right, Cb, Cr per unit
  // Block j + 1 is transformed before block j is coded: the transform ends in divisions, and
  // the coding of the block before, which does not depend on them, runs while they finish.
  const auto transform = [&](int j) {
    const int b = j & 3;
    if (b == 0) {
      const int unit = j >> 2;
      const int y = unit / units_across * 8, x = unit % units_across * 16;
      // Row y from the top is row height - 1 - y in memory; the band runs towards lower
      // addresses.
      k.convert(pixels + (height - 1 - y) * stride + x * 3, -stride, &w.mcu);
    }
    k.transform(samples[b], b >= 2 ? kQuantChroma.data() : kQuantLuma.data(),
                w.coefficients[j & 1]);
  };
  transform(0);
  for (int j = 0; j < blocks; ++j) {
    if (j + 1 < blocks) transform(j + 1);
    const int b = j & 3;
    CodeBlock(w.coefficients[j & 1], b >= 2, &predictors[b < 2 ? 0 : b - 1], writer);
  }
  writer.Flush();
  *length = static_cast<uint32_t>(writer.written());
  return JpegEncodeStatus::kOk;
}

JpegEncodeStatus JpegEncoder::EncodePicture(const uint8_t* pixels, int width, int height,
                                            std::vector<uint8_t>* file) {
  const JpegEncodeStatus status = CheckJpegEncodeSize(width, height);
  if (status != JpegEncodeStatus::kOk) {
    file->clear();
    return status;
  }
  const size_t capacity = JpegCodedCapacity(width, height);
  if (coded_.size() < capacity) coded_.resize(capacity);
  uint32_t length = 0;
  EncodeJpeg(pixels, width, height, coded_.data(), coded_.size(), &length);
  // At most every byte stuffed; resized from its last size, the file is zero-filled only where
  // it grows.
  file->resize(kJpegHeaderBytes + 2 * static_cast<size_t>(length) + 2);
  file->resize(AssembleJpegFile(coded_.data(), width, height, length, file->data(), file->size()));
  return JpegEncodeStatus::kOk;
}

uint32_t AssembleJpegFile(const uint8_t* data, int width, int height, uint32_t length, uint8_t* out,
                          size_t capacity) {
  if (CheckJpegEncodeSize(width, height) != JpegEncodeStatus::kOk) return 0;
  const uint8_t* end = data + length;
  const size_t size = kJpegHeaderBytes + length + std::count(data, end, 0xFF) + 2;
  if (capacity < size) return 0;
  std::memcpy(out, kJpegHeaderTemplate.data(), kJpegHeaderBytes);
  out[kJpegHeightOffset] = static_cast<uint8_t>(height >> 8);
  out[kJpegHeightOffset + 1] = static_cast<uint8_t>(height);
  out[kJpegWidthOffset] = static_cast<uint8_t>(width >> 8);
  out[kJpegWidthOffset + 1] = static_cast<uint8_t>(width);
  uint8_t* o = out + kJpegHeaderBytes;
  while (data < end) {
    const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(data, 0xFF, end - data));
    const uint8_t* stop = ff != nullptr ? ff + 1 : end;
    std::memcpy(o, data, stop - data);
    o += stop - data;
    if (ff != nullptr) *o++ = 0x00;
    data = stop;
  }
  *o++ = 0xFF;
  *o++ = 0xD9;
  return static_cast<uint32_t>(o - out);
}

JpegEncodeStatus EncodePicture(const uint8_t* pixels, int width, int height,
                               std::vector<uint8_t>* file) {
  JpegEncoder encoder;
  return encoder.EncodePicture(pixels, width, height, file);
}

}  // namespace ovix
