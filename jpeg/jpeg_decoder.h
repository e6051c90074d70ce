#pragma once
// The control's own baseline JPEG decoder for camera pictures (SOF0, Y/Cb/Cr, 4:2:0 or 4:2:2,
// fixed standard Huffman tables, no restart intervals).
//
// A JpegDecoder holds what one stream of pictures needs: the quantisation tables (a picture
// without DQT is dequantised with the last tables its decoder saw), the working blocks and the
// predictors. Each viewer owns one, so viewers decode in parallel and each camera keeps its own
// tables; one decoder is used by one thread at a time. The Huffman and prescale tables are
// shared read-only by all decoders. The routines without a decoder argument use the process's
// own decoder (the programs' and tools' single stream of pictures).
#include <cstdint>
#include <memory>

namespace ovix {

struct JpegDecoder;

struct JpegHeaderInfo {
  uint16_t height = 0;
  uint16_t width = 0;
  uint16_t flags = 0;  // bit 6 set: layout 420 (chroma halved both ways); clear: layout 422
  const uint8_t* scan_start = nullptr;  // first byte after the SOS header
  uint32_t scan_length = 0;             // bytes from scan_start to the end of the picture data
};
constexpr uint16_t kJpegFlagLayout420 = 0x40;

// A new decoder: not attached, quantisation tables all zero, the best SIMD path of this
// processor. The pointer frees it (nullptr when memory is short).
std::shared_ptr<JpegDecoder> MakeJpegDecoder();
// The process's own decoder, used by the routines below that take none.
JpegDecoder& ProcessJpegDecoder();

// Counts a user of the decoder in; the first attach allocates the working blocks.
void AttachJpegDecoder(JpegDecoder& decoder);
// Counts a user out; the last detach frees the working blocks. The quantisation tables stay
// for the decoder's life, so a stream restarted on the same decoder keeps them.
void DetachJpegDecoder(JpegDecoder& decoder);

// Walks the marker segments of one picture up to its entropy-coded data. Returns 0 or -1.
// DQT segments update the decoder's quantisation tables as they are met.
int ParseJpegHeaders(JpegDecoder& decoder, const uint8_t* data, uint32_t count,
                     JpegHeaderInfo* info);

// Decodes one picture into 24-bit pixels (B, G, R; rows of exactly width * 3 bytes; bottom row
// first when bottom_up is nonzero) and sleeps `pause` ms once, halfway down the picture.
// Returns -1 (nothing written, no pause) on a header error, a detached decoder or a buffer
// smaller than width * height * 3; otherwise 0, even when broken entropy-coded data cut unit
// rows short (their pixels keep the buffer's old content).
int DecodeJpeg(JpegDecoder& decoder, const uint8_t* data, uint32_t count, uint8_t* output,
               uint32_t capacity, uint8_t bottom_up, int32_t pause);

// Who works on a picture's rows while they are still in the cache: told after every unit row
// how many rows of the picture (counted from its top) are final, the rows of a failed unit row
// included. It takes only a picture of exactly its size, which is then stored in its row order;
// any other picture is decoded as `bottom_up` says and the sink is never called.
struct JpegRowSink {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bottom_up = 1;
  // The output is out of the cache (a viewer's slot, last written two pictures ago): the lines
  // of the next units are asked for ahead. In the cache this only costs time.
  uint8_t fetch_ahead = 0;
  void (*rows_final)(void* context, uint32_t rows) = nullptr;
  void* context = nullptr;
};
int DecodeJpeg(JpegDecoder& decoder, const uint8_t* data, uint32_t count, uint8_t* output,
               uint32_t capacity, uint8_t bottom_up, int32_t pause, const JpegRowSink* sink);

// The same on the process's own decoder.
void AttachJpegDecoder();
void DetachJpegDecoder();
int ParseJpegHeaders(const uint8_t* data, uint32_t count, JpegHeaderInfo* info);
int DecodeJpeg(const uint8_t* data, uint32_t count, uint8_t* output, uint32_t capacity,
               uint8_t bottom_up, int32_t pause);

// ---- Diagnostics, variants and test access ------------------------------------------------

// Why the last ParseJpegHeaders/DecodeJpeg call ended as it did.
enum class JpegStatus : uint8_t {
  kOk,
  kNotAttached,          // DecodeJpeg without an attached decoder
  kNoMarker,             // no further marker within the data
  kBadQuantTable,        // DQT neither one nor two 8-bit tables 0/1
  kUnsupportedSampling,  // SOF0 sampling other than 2x2 or 2x1 luma with 1x1 chroma
  kRestartInterval,      // DRI with a nonzero interval: the camera never sends restarts
  kScanBeforeFrame,      // SOS before any SOF0
  kTruncatedSegment,     // a marker segment runs past the end of the data
  kBufferTooSmall,       // width * height * 3 exceeds the capacity
};
const char* DescribeJpegStatus(JpegStatus status);

// Entropy errors of the last DecodeJpeg that returned 0.
enum class JpegDataError : uint8_t {
  kNone,
  kDataExhausted,  // the entropy-coded data ended before the picture did
  kInvalidCode,    // a bit pattern that is no code of the standard table
  kRunPastBlock,   // a zero run or coefficient beyond position 63
};
struct JpegDecodeReport {
  JpegStatus status = JpegStatus::kOk;
  JpegDataError first_data_error = JpegDataError::kNone;
  uint32_t unit_rows = 0;         // unit rows in the picture
  uint32_t failed_unit_rows = 0;  // unit rows cut short by an entropy error
  uint32_t first_failed_row = 0;  // index of the first of them
};
JpegDecodeReport LastJpegDecodeReport(const JpegDecoder& decoder);
JpegDecodeReport LastJpegDecodeReport();  // the process's own decoder
const char* DescribeJpegDataError(JpegDataError error);

// Block arithmetic. kVector is what the control uses: the vector arithmetic with 16-bit
// dequantisation and prescale, columns first, and mul(K, v) = ((v >> 1) * K) >> 8 in 32-bit
// lanes. kVectorNarrow takes v >> 1 as a 16-bit value, as a 16-bit multiply unit does; it
// agrees with kVector byte for byte until v >> 1 leaves the 16-bit range, where it goes wrong.
// kScalar is the 32-bit scalar arithmetic (rows first, mul = (K * v) >> 9).
enum class JpegArithmetic : uint8_t { kVector, kVectorNarrow, kScalar };
// Where the vector arithmetic runs. All paths give the same bytes.
enum class JpegSimd : uint8_t { kPortable, kSse2, kAvx2, kAvx512 };
// How the entropy-coded data is read: look-ahead tables (the control's) or one bit at a time
// with the canonical code limits (the plain reference, kept to check the tables against).
enum class JpegEntropyCoder : uint8_t { kTable, kBitwise };

// The selections apply to the process's own decoder; every new decoder starts with kVector,
// the best SIMD path and kTable.
void SelectJpegArithmetic(JpegArithmetic arithmetic);
JpegArithmetic SelectedJpegArithmetic();
// False (selection unchanged) when this processor or build lacks the path.
bool SelectJpegSimd(JpegSimd simd);
JpegSimd SelectedJpegSimd();
bool JpegSimdAvailable(JpegSimd simd);
// The best path of this processor: what a new decoder selects.
JpegSimd BestJpegSimd();
void SelectJpegEntropyCoder(JpegEntropyCoder coder);
const char* JpegSimdName(JpegSimd simd);

// Read-only views, for tests. JpegAttachCount() counts the attachments of every decoder in the
// process (each running viewer holds one).
int32_t JpegAttachCount();
int32_t JpegAttachCount(const JpegDecoder& decoder);
bool JpegBlocksAllocated(const JpegDecoder& decoder);
bool JpegBlocksAllocated();  // the process's own decoder

}  // namespace ovix
