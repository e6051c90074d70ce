#pragma once
// A decoder's state, the tables all decoders share, and the working blocks (internal to the
// decoder and its tests).
#include <cstdint>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_kernels.h"
#include "jpeg/jpeg_tables.h"

namespace ovix::jpeg {

// The shape from the natural indices of the AC coefficients stored, ORed together.
inline uint8_t ShapeOf(uint32_t index_mask) {
  if (index_mask == 0) return kShapeDcOnly;
  return (index_mask & 0x24) == 0 ? kShapeCorner : kShapeFull;
}
// The shape from the zig-zag position after the last coefficient: positions 1..9 lie in the
// corner.
inline uint8_t ShapeAfter(uint32_t k) {
  static_assert(kShapeDcOnly == 0 && kShapeCorner == 1 && kShapeFull == 2);
  return static_cast<uint8_t>((k > 1) + (k > 10));  // no branch: the shapes come in any order
}

// The working blocks, allocated by the first attach and freed by the last detach.
struct alignas(64) Workspace {
  // Coefficients in natural order. Zero between uses: the entropy decoder writes only the
  // nonzero ones, and the transform clears what it read.
  alignas(64) int16_t coef[6][kCoefStride];
  int32_t dc[6];     // the full DC value (the low 16 bits are in coef[b][0])
  uint8_t shape[6];  // BlockShape
  alignas(64) int32_t samples[6][64];
  alignas(64) uint8_t edge[16 * 16 * 3];  // a unit that sticks out of the picture
};

// Entropy tables of one component class.
struct ComponentTables {
  const HuffmanDecodeTable* dc;
  const HuffmanDecodeTable* ac;
  const DcLook* dc_look;
  const AcLook* ac_look;
};

// Tables every decoder reads and none changes, built once per process on first use.
struct SharedTables {
  HuffmanDecodeTable huffman[4];   // luma DC, chroma DC, luma AC, chroma AC
  DcLook dc_look[2][kDcLookSize];  // luma, chroma
  AcLook ac_look[2][kLookSize];
  Prescale prescale_tables = {};
  int32_t prescale[64] = {};
};
const SharedTables& Tables();

// Stores one quantisation table (64 values in zig-zag order) into table 0 or 1.
void StoreQuantTable(JpegDecoder& decoder, int table, const uint8_t* zigzag_values);

}  // namespace ovix::jpeg

namespace ovix {

// One decoder: what a stream of pictures carries from picture to picture, and the choices of
// arithmetic it decodes with.
struct JpegDecoder {
  int32_t attach_count = 0;
  int32_t quant_luma[64] = {};    // natural order
  int32_t quant_chroma[64] = {};  // natural order
  alignas(32) int16_t quant16[2][64] = {};
  jpeg::Workspace* work = nullptr;  // while attached
  int32_t dc_pred_y = 0;
  int32_t dc_pred_cb = 0;
  int32_t dc_pred_cr = 0;
  int32_t layout = 420;
  JpegArithmetic arithmetic = JpegArithmetic::kVector;
  JpegSimd simd = JpegSimd::kPortable;
  JpegEntropyCoder entropy = JpegEntropyCoder::kTable;
  const jpeg::Kernels* kernels = nullptr;
  JpegDecodeReport report;

  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
};

}  // namespace ovix
