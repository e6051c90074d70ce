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

#include "jpeg/jpeg_encoder_coding.h"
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

constexpr jpeg::EncoderQuant kQuantLuma = jpeg::MakeEncoderQuant(kLumaQuant);
constexpr jpeg::EncoderQuant kQuantChroma = jpeg::MakeEncoderQuant(kChromaQuant);

// Bits of the worst block: DC code and category 11, 63 AC codes of 16 bits with 10 value bits
// (a run of sixteen zeros costs less than sixteen such codes), an end-of-block code. The
// capacity adds one byte for the flush.
constexpr size_t kMaxBlockBits = (16 + 11) + 63 * (16 + jpeg::kMaxAcSize) + 16;

void LogToStderr(const char* line) {
  std::fprintf(stderr, "%s\n", line);
}
std::atomic<JpegEncoderLogSink> g_log_sink{LogToStderr};

void Log(const char* line) {
  g_log_sink.load()(line);
}

// The 0xFF bytes of the coded data, each of which the file follows with a 0x00.
size_t CountFfBytes(const uint8_t* data, size_t length) {
  size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Per-byte counts (a match is -1) summed at most 255 times before they are added up.
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF)), zero = _mm_setzero_si128();
  const size_t whole = length & ~size_t{15};
  while (i < whole) {
    const size_t stop = std::min(whole, i + 255 * 16);
    __m128i counts = zero;
    for (; i < stop; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, ff));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < length; ++i) count += data[i] == 0xFF;
  return count;
}

// The file (header, stuffed data, end-of-image marker) into out, which has room for it.
void WriteJpegFile(const uint8_t* data, int width, int height, uint32_t length, uint8_t* out) {
  const uint8_t* end = data + length;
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
  *o = 0xD9;
}

const jpeg::EncoderKernels* KernelsFor(JpegEncoderSimd simd) {
  if (simd == JpegEncoderSimd::kPortable) return &jpeg::kPortableEncoderKernels;
  // The SIMD coders shift by registers with BMI2.
  if (!CpuHasAvx2() || !CpuHasBmi2()) return nullptr;
  if (simd == JpegEncoderSimd::kAvx2) return jpeg::Avx2EncoderKernels();
  if (simd == JpegEncoderSimd::kAvx512 && CpuHasAvx512Bw()) return jpeg::Avx512EncoderKernels();
  return nullptr;
}

}  // namespace

namespace jpeg {
void LogCodingError(const char* what, int value) {
  char line[96];
  std::snprintf(line, sizeof(line), "JPEG encoder: %s (%d)", what, value);
  Log(line);
}
}  // namespace jpeg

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
  for (JpegEncoderSimd simd : {JpegEncoderSimd::kAvx512, JpegEncoderSimd::kAvx2}) {
    if (JpegEncoderSimdAvailable(simd)) return simd;
  }
  return JpegEncoderSimd::kPortable;
}

const char* JpegEncoderSimdName(JpegEncoderSimd simd) {
  switch (simd) {
    case JpegEncoderSimd::kPortable:
      return "portable";
    case JpegEncoderSimd::kAvx2:
      return "avx2";
    case JpegEncoderSimd::kAvx512:
      return "avx512";
  }
  return "unknown";
}

JpegEncoderLogSink SetJpegEncoderLogSink(JpegEncoderLogSink sink) {
  return g_log_sink.exchange(sink != nullptr ? sink : LogToStderr);
}

void CodeJpegBlock(const int16_t coefficients[64], bool chroma, int32_t* predictor,
                   JpegBitWriter* writer) {
  // A copy the compiler can keep in registers; the output bytes do not alias it.
  JpegBitWriter w = *writer;
  jpeg::CodeBlock(coefficients, jpeg::NonZeroMask(coefficients), jpeg::kCodingTables[chroma],
                  predictor, w);
  *writer = w;
}

struct JpegEncoder::Work {
  jpeg::CodingWork coding;
  const jpeg::EncoderKernels* kernels = nullptr;
};

JpegEncoder::JpegEncoder(JpegEncoderSimd simd) : simd_(simd), work_(new Work) {
  work_->coding.luma = &kQuantLuma;
  work_->coding.chroma = &kQuantChroma;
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

  *length = work_->kernels->code_picture(pixels, width, height, &work_->coding, out);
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
  // The file's exact size, so that a file resized from the last picture's is zero-filled only
  // where it grows.
  const size_t size = kJpegHeaderBytes + length + CountFfBytes(coded_.data(), length) + 2;
  file->resize(size);
  WriteJpegFile(coded_.data(), width, height, length, file->data());
  return JpegEncodeStatus::kOk;
}

uint32_t AssembleJpegFile(const uint8_t* data, int width, int height, uint32_t length, uint8_t* out,
                          size_t capacity) {
  if (CheckJpegEncodeSize(width, height) != JpegEncodeStatus::kOk) return 0;
  const size_t size = kJpegHeaderBytes + length + CountFfBytes(data, length) + 2;
  if (capacity < size) return 0;
  WriteJpegFile(data, width, height, length, out);
  return static_cast<uint32_t>(size);
}

JpegEncodeStatus EncodePicture(const uint8_t* pixels, int width, int height,
                               std::vector<uint8_t>* file) {
  JpegEncoder encoder;
  return encoder.EncodePicture(pixels, width, height, file);
}

}  // namespace ovix
