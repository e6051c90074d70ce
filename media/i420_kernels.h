#pragma once
// Row-pair kernels behind ConvertBgrToI420 (i420.h). Each converts two output rows: "upper" is the
// source row shown above "lower" (in a bottom-up picture it comes later in memory).
#include <cstdint>

namespace ovix::i420 {

// Columns [x0, x1) with x0 and x1 even; u and v point at the row pair's chroma row.
void RowPairPortable(const uint8_t* upper, const uint8_t* lower, int x0, int x1, uint8_t* y_upper,
                     uint8_t* y_lower, uint8_t* u, uint8_t* v);
// Columns [0, width - width % 16); returns how many it converted.
int RowPairAvx2(const uint8_t* upper, const uint8_t* lower, int width, uint8_t* y_upper,
                uint8_t* y_lower, uint8_t* u, uint8_t* v);

}  // namespace ovix::i420
