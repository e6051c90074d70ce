#pragma once
// Test seam, included only by the decoder's own code and the tests: resets a decoder.

namespace ovix {

struct JpegDecoder;

// Puts the decoder's quantisation tables back to all zero, as a new decoder has them.
void ResetJpegQuantTablesForTest(JpegDecoder& decoder);
void ResetJpegQuantTablesForTest();  // the process's own decoder

}  // namespace ovix
