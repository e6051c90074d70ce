#pragma once
// The viewer's own JPEG encoder for still pictures: baseline JFIF, 4:2:2, two fixed quantisation
// tables, the standard Huffman tables and a fixed 640-byte header in which only the picture size
// changes. Input pictures are the viewer's own: 24-bit B, G, R, rows of exactly width * 3 bytes,
// bottom row first.
//
// Every encode works in its own `JpegEncoder` working set; nothing is process-wide except
// read-only tables, so several viewers may encode at the same time.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovix {

constexpr int kJpegHeaderBytes = 640;
// The first 640 bytes of every file, with the size of the template (320 x 240) in its frame
// header. Files get their own size; the template itself never changes.
extern const std::array<uint8_t, kJpegHeaderBytes> kJpegHeaderTemplate;
// Offsets of the picture height and width (big-endian) in the frame header.
constexpr int kJpegHeightOffset = 612;
constexpr int kJpegWidthOffset = 614;

// Picture sizes the encoder takes: width a multiple of 16 (one coding unit is 16 x 8 pixels),
// height a multiple of 8, at most 1200 rows, and a width the frame header can hold.
constexpr int kJpegEncodeMaxRows = 1200;
constexpr int kJpegEncodeMaxWidth = 65520;

enum class JpegEncodeStatus : uint8_t {
  kOk,
  kNoPixels,        // width or height is 0 or negative
  kWidthNotBy16,    // width not a multiple of 16
  kHeightNotBy8,    // height not a multiple of 8
  kTooManyRows,     // more than 1200 rows
  kTooWide,         // wider than the frame header's 16-bit width allows
  kBufferTooSmall,  // the output buffer cannot take the worst case
};
const char* DescribeJpegEncodeStatus(JpegEncodeStatus status);
JpegEncodeStatus CheckJpegEncodeSize(int width, int height);

// Worst-case sizes for a picture of an accepted size, whatever its content: the entropy-coded
// data with the final flush byte and the bit writer's slack, and the whole file (header, data
// with every byte stuffed, end-of-image marker).
size_t JpegCodedCapacity(int width, int height);
size_t JpegFileCapacity(int width, int height);

// Where the colour conversion and the forward DCT run. Every path gives the same bytes.
enum class JpegEncoderSimd : uint8_t { kPortable, kAvx2, kAvx512 };
bool JpegEncoderSimdAvailable(JpegEncoderSimd simd);
JpegEncoderSimd BestJpegEncoderSimd();
const char* JpegEncoderSimdName(JpegEncoderSimd simd);

// The entropy coder's bit writer: bits go out most significant first, with no byte stuffing
// (that happens when the file is assembled). Each call stores eight bytes at the output
// position without a branch: the complete bytes, the pending bits padded with zeros, and
// whatever follows them (anything, when no bits are pending); later calls overwrite all but the
// complete bytes. The buffer therefore needs kJpegBitWriterSlack bytes beyond the data.
constexpr size_t kJpegBitWriterSlack = 8;
class JpegBitWriter {
 public:
  void Reset(uint8_t* out) {
    out_ = out;
    start_ = out;
    acc_ = 0;
    pending_ = 0;
  }
  // Appends the low `count` bits of `value` (count 0..32).
  void PutBits(uint32_t value, int count) {
    PutCleanBits(value & static_cast<uint32_t>((uint64_t{1} << count) - 1), count);
  }
  // Appends `count` bits (0..32) of `bits`, which has no bits set above them.
  void PutCleanBits(uint64_t bits, int count) {
    AppendBits(bits, count);
    Commit();
  }
  // As PutCleanBits, in two steps: bits appended since the last store, plus the at most 7
  // pending before them, must not exceed 64 when they are stored by Commit.
  void AppendBits(uint64_t bits, int count) {
    // The pending bits sit at the bottom of the accumulator; bits above them were stored
    // already and are shifted out as new ones come in.
    acc_ = (acc_ << count) | bits;
    pending_ += count;
  }
  void Commit() {
    Store(acc_ << ((64 - pending_) & 63));
    out_ += pending_ >> 3;
    pending_ &= 7;
  }
  // Ends the data: the pending bits followed by 0 bits to a whole byte (already stored). Data
  // that ends on a byte boundary gets no extra 0x00 byte, which decoders would report as an
  // extraneous byte before the end-of-image marker.
  void Flush() {
    if (pending_ > 0) ++out_;
    acc_ = 0;
    pending_ = 0;
  }
  // Bytes complete so far.
  size_t written() const { return static_cast<size_t>(out_ - start_); }

 private:
  void Store(uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(out_, &word, 8);
  }
  uint64_t acc_ = 0;
  uint32_t pending_ = 0;  // below 8 after a store
  uint8_t* out_ = nullptr;
  uint8_t* start_ = nullptr;
};

// Where an impossible coding error is reported (a DC difference of category 12 or more, an AC
// value too large for the AC tables); one line without a newline. stderr unless set. Returns
// the sink it replaces.
using JpegEncoderLogSink = void (*)(const char* line);
JpegEncoderLogSink SetJpegEncoderLogSink(JpegEncoderLogSink sink);

// The Huffman coding of one block's quantised coefficients (natural order) with the luminance
// (chroma false) or chrominance tables, against the component's DC predictor, which it
// updates. A DC difference beyond category 11 or an AC value beyond size 10, which 8-bit
// pictures cannot produce, is logged and coded at the largest magnitude the tables hold.
void CodeJpegBlock(const int16_t coefficients[64], bool chroma, int32_t* predictor,
                   JpegBitWriter* writer);

// One encode's working set: coding-unit samples, blocks, bit writer and DC predictors, and a
// scratch buffer for the entropy-coded data that grows to the largest picture it has encoded.
class JpegEncoder {
 public:
  explicit JpegEncoder(JpegEncoderSimd simd = BestJpegEncoderSimd());
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  ~JpegEncoder();

  // The entropy-coded data of the picture, ending with the flush byte, without byte stuffing.
  // `capacity` must be at least JpegCodedCapacity(width, height).
  JpegEncodeStatus EncodeJpeg(const uint8_t* pixels, int width, int height, uint8_t* out,
                              size_t capacity, uint32_t* length);
  // The whole file into *file (resized to the file's size).
  JpegEncodeStatus EncodePicture(const uint8_t* pixels, int width, int height,
                                 std::vector<uint8_t>* file);

  JpegEncoderSimd simd() const { return simd_; }

 private:
  struct Work;
  JpegEncoderSimd simd_;
  Work* work_;
  std::vector<uint8_t> coded_;
};

// The file: header template with this picture's size, the data with a 0x00 after every 0xFF,
// then FF D9. Returns the file size (640 + length + 0xFF bytes in the data + 2), or 0 when
// `capacity` is too small or the size is not one the encoder takes.
uint32_t AssembleJpegFile(const uint8_t* data, int width, int height, uint32_t length, uint8_t* out,
                          size_t capacity);

// A whole encode in a working set of its own; the file goes to *file.
JpegEncodeStatus EncodePicture(const uint8_t* pixels, int width, int height,
                               std::vector<uint8_t>* file);

}  // namespace ovix
