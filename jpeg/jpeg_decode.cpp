// Decoders and the tables they share, attach and detach, and the picture flow of DecodeJpeg.
#include <atomic>
#include <cstring>
#include <new>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_entropy.h"
#include "jpeg/jpeg_kernels.h"
#include "jpeg/jpeg_state.h"
#include "jpeg/jpeg_test_seams.h"
#include "platform/cpu_features.h"
#include "platform/sync.h"

namespace ovix {
namespace jpeg {

// The 64 values arrive in zigzag order and are stored in natural order, each position n taking the
// value at kInverseZigzag[n]. Table 0 fills the luma tables and table 1 the chroma ones; each gets
// a 32-bit copy for the scalar arithmetic and a 16-bit copy for the vector arithmetic.
void StoreQuantTable(JpegDecoder& decoder, int table, const uint8_t* zigzag_values) {
  int32_t* q = table == 0 ? decoder.quant_luma : decoder.quant_chroma;
  for (int n = 0; n < 64; ++n) {
    q[n] = zigzag_values[kInverseZigzag[n]];
    decoder.quant16[table][n] = static_cast<int16_t>(q[n]);
  }
}

namespace {

// Returns nullptr when the processor lacks AVX-512 VBMI or AVX2. The SSE2 case returns whatever
// Sse2Kernels gives, and the portable case returns the built-in table, with no processor check in
// either.
const Kernels* KernelsFor(JpegSimd simd) {
  switch (simd) {
    case JpegSimd::kAvx512:
      return CpuHasAvx512Vbmi() ? Avx512Kernels() : nullptr;
    case JpegSimd::kAvx2:
      return CpuHasAvx2() ? Avx2Kernels() : nullptr;
    case JpegSimd::kSse2:
      return Sse2Kernels();
    case JpegSimd::kPortable:
      return &kPortableKernels;
  }
  // Reached only for a value outside the enum. Callers such as JpegSimdAvailable and
  // SelectJpegSimd read nullptr as "not available".
  return nullptr;
}

// Huffman slots 0 and 1 hold the DC codes and slots 2 and 3 the AC codes. The look tables use
// index 0 for luma and 1 for chroma, matching the ComponentTables that DecodeScan assembles. The
// block is never freed and lives for the whole process.
SharedTables* BuildTables() {
  auto* t = new SharedTables();
  BuildHuffmanDecodeTable(kLumaDcCodes, 9, &t->huffman[0]);
  BuildHuffmanDecodeTable(kChromaDcCodes, 11, &t->huffman[1]);
  BuildHuffmanDecodeTable(kLumaAcCodes, 16, &t->huffman[2]);
  BuildHuffmanDecodeTable(kChromaAcCodes, 16, &t->huffman[3]);
  BuildDcLookTable(kLumaDcCodes, t->dc_look[0]);
  BuildDcLookTable(kChromaDcCodes, t->dc_look[1]);
  BuildAcLookTable(kLumaAcCodes, t->ac_look[0]);
  BuildAcLookTable(kChromaAcCodes, t->ac_look[1]);
  ComputePrescale(t->prescale);
  // The prescale is kept three ways: 32-bit for the scalar arithmetic, and as the 16-bit and
  // 32-bit tables that the vector kernels take.
  for (int n = 0; n < 64; ++n) {
    t->prescale_tables.p16[n] = static_cast<int16_t>(t->prescale[n]);
    t->prescale_tables.p32[n] = t->prescale[n];
  }
  return t;
}

// Attachments of all decoders together.
std::atomic<int32_t> g_attached{0};

constexpr int32_t kLumaLevel = 32768;  // 128 x 256: the level shift
// Chroma leaves the transform without the level shift, which the upsampling takes off again.
constexpr int32_t kChromaLevel = 0;

// Samples of block b from its coefficients, in the selected arithmetic. A block with only a DC
// coefficient F comes out as 32 x F x q + level everywhere in every arithmetic (all the other
// terms of the transform vanish), so it skips the transform.
inline void TransformBlock(const JpegDecoder& st, const SharedTables& t, Workspace& w, int b,
                           bool chroma) {
  const int32_t level = chroma ? kChromaLevel : kLumaLevel;
  const int table = chroma ? 1 : 0;
  int16_t* coef = w.coef[b];
  int32_t* out = w.samples[b];
  if (w.shape[b] == kShapeDcOnly) {
    int32_t v;
    // The scalar DC comes from the 32-bit w.dc[b], multiplied in unsigned arithmetic so that
    // overflow wraps. The vector DC is coef[0] times the 16-bit quantiser, cut to 16 bits as a
    // vector lane would be.
    if (st.arithmetic == JpegArithmetic::kScalar) {
      const int32_t* q = table == 0 ? st.quant_luma : st.quant_chroma;
      v = static_cast<int32_t>(static_cast<uint32_t>(w.dc[b]) * static_cast<uint32_t>(q[0]) *
                               static_cast<uint32_t>(t.prescale[0]));
    } else {
      const int16_t deq = static_cast<int16_t>(coef[0] * st.quant16[table][0]);
      v = deq * t.prescale_tables.p16[0];
    }
    // The level is added in unsigned arithmetic so that a large DC wraps instead of overflowing a
    // signed value.
    v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(level));
    for (int n = 0; n < 64; ++n) out[n] = v;
    // Clearing the one coefficient used keeps the coefficients all zero between units. The decode
    // loop restores this same state with memset after an entropy error.
    coef[0] = 0;
    return;
  }
  const uint8_t shape = w.shape[b];
  // The shape is reset before the transform, so the next unit's coder starts from a DC-only shape.
  w.shape[b] = kShapeDcOnly;
  switch (st.arithmetic) {
    case JpegArithmetic::kVector:
      // Only the vector arithmetic has a separate kernel for the corner shape. The narrow and
      // scalar arithmetics run every block through the full transform, and the scalar one takes
      // its DC from w.dc[b] instead of coef[0].
      if (shape == kShapeCorner) {
        st.kernels->transform_corner(coef, st.quant16[table], t.prescale_tables, out, level);
      } else {
        st.kernels->transform(coef, st.quant16[table], t.prescale_tables, out, level);
      }
      break;
    case JpegArithmetic::kVectorNarrow:
      TransformNarrow(coef, st.quant16[table], t.prescale_tables, out, level);
      break;
    case JpegArithmetic::kScalar:
      TransformScalar(coef, w.dc[b], table == 0 ? st.quant_luma : st.quant_chroma, t.prescale, out,
                      level);
      break;
  }
}

// Converts the unit's samples into 16 x unit_h pixels at `out` (rows `stride` apart).
inline void ConvertUnit(const Kernels& k, Workspace& w, bool layout420, uint8_t* out,
                        ptrdiff_t stride) {
  // In layout 420 the unit is 16 x 16. The first call converts the top two luma blocks with chroma
  // rows 0 to 3 (offset 0), and the second converts blocks 2 and 3 with chroma rows 4 to 7 (offset
  // 32 = 4 rows x 8) into the pixel rows 8 further down.
  if (layout420) {
    k.convert(w.samples[0], w.samples[1], w.samples[kCb], w.samples[kCr], 1, out, stride);
    k.convert(w.samples[2], w.samples[3], w.samples[kCb] + 32, w.samples[kCr] + 32, 1,
              out + 8 * stride, stride);
  } else {
    k.convert(w.samples[0], w.samples[1], w.samples[kCb], w.samples[kCr], 0, out, stride);
  }
}

// TableCoder and BitwiseCoder offer the same Start and Unit, so DecodeScan is compiled once for
// each. Start resets the whole reader before pointing it at the scan bytes, so no bits or position
// carry over.
struct TableCoder {
  BitReader reader;
  void Start(const uint8_t* begin, const uint8_t* end) {
    reader = BitReader{};
    reader.pos = begin;
    reader.end = end;
  }
  JpegDataError Unit(Workspace& w, int luma_blocks, int32_t preds[3], const ComponentTables& l,
                     const ComponentTables& c) {
    return DecodeUnitTable(reader, w, luma_blocks, preds, l, c);
  }
};

struct BitwiseCoder {
  ReferenceBitReader reader;
  void Start(const uint8_t* begin, const uint8_t* end) {
    reader = ReferenceBitReader{};
    reader.scan_pos = begin;
    reader.scan_end = end;
  }
  JpegDataError Unit(Workspace& w, int luma_blocks, int32_t preds[3], const ComponentTables& l,
                     const ComponentTables& c) {
    return DecodeUnitBitwise(reader, w, luma_blocks, preds, l, c);
  }
};

// Decodes the scan unit by unit, left to right and then down. Each unit is entropy-decoded,
// transformed and colour-converted straight into the output, or into w.edge when it overhangs the
// picture's edge.
template <class Coder>
void DecodeScan(JpegDecoder& st, const JpegHeaderInfo& info, uint8_t* output, bool bottom_up,
                int32_t pause, const JpegRowSink* sink) {
  const SharedTables& t = Tables();
  Workspace& w = *st.work;
  const Kernels& k = *st.kernels;
  // The vector arithmetic on a path that does whole units at once.
  const bool whole_units = st.arithmetic == JpegArithmetic::kVector && k.unit != nullptr;
  const bool layout420 = (info.flags & kJpegFlagLayout420) != 0;
  st.layout = layout420 ? 420 : 422;
  const uint32_t width = info.width, height = info.height;
  const uint32_t unit_h = layout420 ? 16 : 8;
  const int luma_blocks = layout420 ? 4 : 2;
  const ComponentTables luma{&t.huffman[0], &t.huffman[2], t.dc_look[0], t.ac_look[0]};
  const ComponentTables chroma{&t.huffman[1], &t.huffman[3], t.dc_look[1], t.ac_look[1]};
  const ptrdiff_t row_bytes = static_cast<ptrdiff_t>(width) * 3;
  // Bottom-up output starts each unit at picture row height - 1 - y and steps backwards through
  // memory. For example, with height 240, the unit at y = 0 writes rows 239, 238 and so on.
  const ptrdiff_t stride = bottom_up ? -row_bytes : row_bytes;
  // Starts from the decoder's predictors, which the end of every scan sets to zero, so each
  // picture begins its DC prediction at zero.
  int32_t preds[3] = {st.dc_pred_y, st.dc_pred_cb, st.dc_pred_cr};
  Coder coder;
  coder.Start(info.scan_start, info.scan_start + info.scan_length);
  bool paused = false;
  JpegDecodeReport& report = st.report;
  // A ceiling division: height 250 with unit_h 16 gives 16 unit rows, the last one 10 rows tall.
  report.unit_rows = (height + unit_h - 1) / unit_h;
  const bool fetch_ahead = sink != nullptr && sink->fetch_ahead != 0;

  for (uint32_t y = 0; y < height; y += unit_h) {
    // The pause happens once, at the first unit row at or below half the height. With height 240
    // and unit_h 16 that is y = 128. A pause of zero or less still marks the point as passed.
    if (!paused && y >= height / 2) {
      paused = true;
      if (pause > 0) Sleep(static_cast<uint32_t>(pause));
    }
    const uint32_t rows = height - y < unit_h ? height - y : unit_h;
    // The picture row of the unit's top row, and where it is in memory.
    const uint32_t top_row = bottom_up ? height - 1 - y : y;
    uint8_t* row_start = output + static_cast<ptrdiff_t>(top_row) * row_bytes;
    for (uint32_t x = 0; x < width; x += 16) {
      // A unit writes 48 bytes into each of its rows: as many streams as the unit has rows, more
      // than the processor's prefetcher follows. The lines two units ahead are asked for now, so
      // that a buffer gone cold since it was last written does not stall every store.
      if (fetch_ahead && x + 32 < width) {
        // Prefetches with write intent and high locality, one line per row of the unit two units
        // ahead. Units within 32 pixels of the right edge prefetch nothing.
        const uint8_t* ahead = row_start + static_cast<ptrdiff_t>(x + 32) * 3;
        for (uint32_t r = 0; r < rows; ++r) {
          __builtin_prefetch(ahead + static_cast<ptrdiff_t>(r) * stride, 1, 3);
        }
      }
      const JpegDataError e = coder.Unit(w, luma_blocks, preds, luma, chroma);
      if (e != JpegDataError::kNone) {
        // Zeroing restores the all-zero coefficients and DC-only shapes that the next unit's
        // decode starts from. The break abandons the rest of this unit row, leaving those pixels
        // untouched. The next unit row continues with the same reader from wherever it stopped.
        std::memset(w.coef, 0, sizeof(w.coef));
        std::memset(w.shape, 0, sizeof(w.shape));
        if (report.failed_unit_rows++ == 0) {
          report.first_data_error = e;
          report.first_failed_row = y / unit_h;
        }
        break;
      }
      // With width 250, the last unit starts at x = 240 and has 10 columns, so 30 bytes of each
      // row are copied from w.edge. A stride of 48 is one 16-pixel row of w.edge.
      const uint32_t cols = width - x < 16 ? width - x : 16;
      uint8_t* dst = row_start + static_cast<ptrdiff_t>(x) * 3;
      const bool inside = cols == 16 && rows == unit_h;
      // The whole-unit kernel transforms and converts all the blocks in one call, taking the shape
      // array directly.
      if (whole_units) {
        k.unit(w.coef[0], w.shape, layout420, st.quant16[0], st.quant16[1], t.prescale_tables,
               inside ? dst : w.edge, inside ? stride : 48);
      } else {
        for (int b = 0; b < luma_blocks; ++b) TransformBlock(st, t, w, b, false);
        TransformBlock(st, t, w, kCb, true);
        TransformBlock(st, t, w, kCr, true);
        ConvertUnit(k, w, layout420, inside ? dst : w.edge, inside ? stride : 48);
      }
      if (!inside) {
        // The unit sticks out of the picture: only its part inside is stored.
        for (uint32_t r = 0; r < rows; ++r) {
          std::memcpy(dst + static_cast<ptrdiff_t>(r) * stride, w.edge + 48 * r, cols * 3);
        }
      }
    }
    // y + rows counts picture rows from the top in either direction, and it is reported even after
    // a failed unit row.
    if (sink != nullptr) sink->rows_final(sink->context, y + rows);
  }
  st.dc_pred_y = st.dc_pred_cb = st.dc_pred_cr = 0;
}

}  // namespace

// Never freed. AttachJpegDecoder calls this so the tables exist before any decode.
const SharedTables& Tables() {
  // Built by the first caller; later callers wait for it (a function-local static).
  static const SharedTables* const tables = BuildTables();
  return *tables;
}

}  // namespace jpeg

// BestJpegSimd picks only a path whose kernels exist, so kernels is never nullptr here.
JpegDecoder::JpegDecoder() : simd(BestJpegSimd()), kernels(jpeg::KernelsFor(simd)) {}

// delete is a no-op when the workspace was never allocated.
JpegDecoder::~JpegDecoder() {
  // A decoder that goes while still attached takes its attachments out of the count.
  if (attach_count > 0) jpeg::g_attached.fetch_sub(attach_count);
  delete work;
}

std::shared_ptr<JpegDecoder> MakeJpegDecoder() {
  // nothrow new, so a shortage of memory comes back as nullptr instead of an exception.
  auto* decoder = new (std::nothrow) JpegDecoder();
  if (decoder == nullptr) return nullptr;
  return std::shared_ptr<JpegDecoder>(decoder);
}

// A function-local static. Its destructor at exit takes any attachments it still holds out of the
// global count.
JpegDecoder& ProcessJpegDecoder() {
  static JpegDecoder decoder;
  return decoder;
}

// The count rises even when the workspace allocation fails. DecodeJpeg then reports kNotAttached,
// and the next attach tries the allocation again.
void AttachJpegDecoder(JpegDecoder& decoder) {
  jpeg::Tables();
  ++decoder.attach_count;
  jpeg::g_attached.fetch_add(1);
  if (decoder.work == nullptr) decoder.work = new (std::nothrow) jpeg::Workspace();
}

void DetachJpegDecoder(JpegDecoder& decoder) {
  // Extra detaches do nothing, so neither count goes negative. Only the last detach frees the
  // workspace; the quantisation tables are left as they are.
  if (decoder.attach_count <= 0) return;
  jpeg::g_attached.fetch_sub(1);
  if (--decoder.attach_count > 0) return;
  delete decoder.work;
  decoder.work = nullptr;
}

int DecodeJpeg(JpegDecoder& decoder, const uint8_t* data, uint32_t count, uint8_t* output,
               uint32_t capacity, uint8_t bottom_up, int32_t pause) {
  return DecodeJpeg(decoder, data, count, output, capacity, bottom_up, pause, nullptr);
}

int DecodeJpeg(JpegDecoder& decoder, const uint8_t* data, uint32_t count, uint8_t* output,
               uint32_t capacity, uint8_t bottom_up, int32_t pause, const JpegRowSink* sink) {
  JpegDecoder& st = decoder;
  // The report is reset on every call, so it describes only this picture.
  st.report = JpegDecodeReport{};
  if (st.work == nullptr) {
    st.report.status = JpegStatus::kNotAttached;
    return -1;
  }
  JpegHeaderInfo info;
  if (ParseJpegHeaders(st, data, count, &info) != 0) return -1;
  // The product is taken in 64 bits because 65535 x 65535 x 3 does not fit in 32. For 720 x 576 it
  // is 1,244,160 bytes. A zero-sized picture may have a null output.
  const uint64_t needed = static_cast<uint64_t>(info.width) * info.height * 3;
  if (needed > capacity || (needed > 0 && output == nullptr)) {
    st.report.status = JpegStatus::kBufferTooSmall;
    return -1;
  }
  // A sink without a callback, or one whose size differs from the picture's, is dropped. The
  // picture is then decoded as bottom_up says.
  if (sink != nullptr &&
      (sink->rows_final == nullptr || sink->width != info.width || sink->height != info.height)) {
    sink = nullptr;
  }
  const bool bottom = sink != nullptr ? sink->bottom_up != 0 : bottom_up != 0;
  // Any coder value other than kBitwise uses the look-ahead tables.
  if (st.entropy == JpegEntropyCoder::kBitwise) {
    jpeg::DecodeScan<jpeg::BitwiseCoder>(st, info, output, bottom, pause, sink);
  } else {
    jpeg::DecodeScan<jpeg::TableCoder>(st, info, output, bottom, pause, sink);
  }
  return 0;
}

// These wrappers act on the process's own decoder and share its state with the selection routines
// below.
void AttachJpegDecoder() {
  AttachJpegDecoder(ProcessJpegDecoder());
}
void DetachJpegDecoder() {
  DetachJpegDecoder(ProcessJpegDecoder());
}
int ParseJpegHeaders(const uint8_t* data, uint32_t count, JpegHeaderInfo* info) {
  return ParseJpegHeaders(ProcessJpegDecoder(), data, count, info);
}
int DecodeJpeg(const uint8_t* data, uint32_t count, uint8_t* output, uint32_t capacity,
               uint8_t bottom_up, int32_t pause) {
  return DecodeJpeg(ProcessJpegDecoder(), data, count, output, capacity, bottom_up, pause);
}

// ---- Diagnostics, variants and test access ------------------------------------------------

const char* DescribeJpegStatus(JpegStatus status) {
  // Any value outside the enum falls through to "unknown".
  switch (status) {
    case JpegStatus::kOk:
      return "ok";
    case JpegStatus::kNotAttached:
      return "decoder not attached";
    case JpegStatus::kNoMarker:
      return "no JPEG marker where one was expected (not a JPEG picture, or cut short)";
    case JpegStatus::kBadQuantTable:
      return "quantisation table is not one of two 8-bit tables 0 and 1";
    case JpegStatus::kUnsupportedSampling:
      return "sampling is not 4:2:0 or 4:2:2 with 1x1 chroma (or not a baseline YCbCr frame)";
    case JpegStatus::kRestartInterval:
      return "restart intervals are not supported";
    case JpegStatus::kScanBeforeFrame:
      return "no baseline frame header (SOF0) before the scan";
    case JpegStatus::kTruncatedSegment:
      return "a marker segment runs past the end of the data";
    case JpegStatus::kBufferTooSmall:
      return "picture larger than the output buffer";
  }
  return "unknown";
}

const char* DescribeJpegDataError(JpegDataError error) {
  switch (error) {
    case JpegDataError::kNone:
      return "none";
    case JpegDataError::kDataExhausted:
      return "entropy-coded data ends before the picture";
    case JpegDataError::kInvalidCode:
      return "invalid Huffman code in the entropy-coded data";
    case JpegDataError::kRunPastBlock:
      return "coefficient run past the end of a block";
  }
  return "unknown";
}

JpegDecodeReport LastJpegDecodeReport(const JpegDecoder& decoder) {
  return decoder.report;
}
JpegDecodeReport LastJpegDecodeReport() {
  return ProcessJpegDecoder().report;
}

// The selections change only the process's own decoder. Decoders from MakeJpegDecoder keep the
// values they were built with.
void SelectJpegArithmetic(JpegArithmetic arithmetic) {
  ProcessJpegDecoder().arithmetic = arithmetic;
}
JpegArithmetic SelectedJpegArithmetic() {
  return ProcessJpegDecoder().arithmetic;
}

bool JpegSimdAvailable(JpegSimd simd) {
  return jpeg::KernelsFor(simd) != nullptr;
}

// Tries the widest path first and falls back to portable, which is always available.
JpegSimd BestJpegSimd() {
  if (JpegSimdAvailable(JpegSimd::kAvx512)) return JpegSimd::kAvx512;
  if (JpegSimdAvailable(JpegSimd::kAvx2)) return JpegSimd::kAvx2;
  if (JpegSimdAvailable(JpegSimd::kSse2)) return JpegSimd::kSse2;
  return JpegSimd::kPortable;
}

// The SIMD name and its kernels are updated together, so they always match.
bool SelectJpegSimd(JpegSimd simd) {
  const jpeg::Kernels* k = jpeg::KernelsFor(simd);
  if (k == nullptr) return false;
  JpegDecoder& decoder = ProcessJpegDecoder();
  decoder.simd = simd;
  decoder.kernels = k;
  return true;
}

JpegSimd SelectedJpegSimd() {
  return ProcessJpegDecoder().simd;
}

void SelectJpegEntropyCoder(JpegEntropyCoder coder) {
  ProcessJpegDecoder().entropy = coder;
}

const char* JpegSimdName(JpegSimd simd) {
  switch (simd) {
    case JpegSimd::kPortable:
      return "portable";
    case JpegSimd::kSse2:
      return "sse2";
    case JpegSimd::kAvx2:
      return "avx2";
    case JpegSimd::kAvx512:
      return "avx512";
  }
  return "unknown";
}

// The sum over all decoders, including attachments still held by decoders that were never
// detached.
int32_t JpegAttachCount() {
  return jpeg::g_attached.load();
}
int32_t JpegAttachCount(const JpegDecoder& decoder) {
  return decoder.attach_count;
}
bool JpegBlocksAllocated(const JpegDecoder& decoder) {
  return decoder.work != nullptr;
}
bool JpegBlocksAllocated() {
  return JpegBlocksAllocated(ProcessJpegDecoder());
}

// Both 32-bit and 16-bit copies of the two tables become zero, as in a new decoder.
void ResetJpegQuantTablesForTest(JpegDecoder& decoder) {
  const uint8_t zeros[64] = {};
  jpeg::StoreQuantTable(decoder, 0, zeros);
  jpeg::StoreQuantTable(decoder, 1, zeros);
}
void ResetJpegQuantTablesForTest() {
  ResetJpegQuantTablesForTest(ProcessJpegDecoder());
}

}  // namespace ovix
