#pragma once
// The camera profile the control's JPEG decoder accepts, checked over a whole file before the
// decoder sees it: baseline 8-bit Y/Cb/Cr in one interleaved scan, luma sampled 2x2 or 2x1 and
// chroma 1x1, quantisation table 0 for luma and 1 for chroma (both in the file), the standard
// Huffman tables and their standard assignment, no restart intervals. The decoder itself does
// not look at most of these; a file outside the profile decodes to a wrong picture, so a program
// that hands files to it refuses one with what differs.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovix {

// What differs from the camera profile, each in a few words ("own Huffman tables", "4:4:4",
// "chroma uses quantisation table 0", "progressive (SOF2)", ...), in the order met, without
// repeats. Empty when the file is inside the profile. Reads nothing outside the span.
std::vector<std::string> JpegProfileDifferences(std::span<const uint8_t> file);

// The differences joined with "; ".
std::string JoinProfileDifferences(const std::vector<std::string>& differences);

}  // namespace ovix
