#pragma once
// Entropy decoding of the scan: the bit reader that drops the byte after every 0xFF, and the
// block decoder with the fixed standard tables.
#include <cstdint>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_state.h"

namespace ovix::jpeg {

// The reader of the look-ahead decoder: bytes already fetched wait, most significant bit
// first, at the top of `buf`. Bits below the `bits` valid ones are zero or equal to the bits
// that will be fetched next.
struct BitReader {
  uint64_t buf = 0;
  uint32_t bits = 0;
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
};

// The plain reader, one byte at a time (bit_count 8: the next byte must be fetched).
struct ReferenceBitReader {
  uint32_t bit_count = 8;
  uint8_t bit_byte = 0;
  const uint8_t* scan_pos = nullptr;
  const uint8_t* scan_end = nullptr;
};

// Decodes the blocks of one unit (luma_blocks luma blocks, then Cb, then Cr) into the
// workspace, updating the predictors {y, cb, cr}. Returns kNone or the error that failed a
// block; the reader is then where the failing read left it.
JpegDataError DecodeUnitTable(BitReader& reader, Workspace& work, int luma_blocks, int32_t preds[3],
                              const ComponentTables& luma, const ComponentTables& chroma);
JpegDataError DecodeUnitBitwise(ReferenceBitReader& reader, Workspace& work, int luma_blocks,
                                int32_t preds[3], const ComponentTables& luma,
                                const ComponentTables& chroma);

}  // namespace ovix::jpeg
