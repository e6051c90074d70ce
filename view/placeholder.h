#pragma once
// The placeholder picture: black with the word "empty" in white. It stands in for snapshots not
// taken yet and is the default background picture; Start writes it for every such file missing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/viewer_state.h"

namespace ovix {

constexpr int32_t kPlaceholderWidth = 160;
constexpr int32_t kPlaceholderHeight = 120;
constexpr size_t kBmpHeaderBytes = 54;  // file header and information header

// The placeholder at width x height as a BMP file image: the 14-byte file header ("BM", file
// size, pixel offset 54), the 40-byte information header (width, height, 1 plane, 24 bits, the
// rest 0), then the pixels, bottom row first. "empty" is drawn in the "System" face at 12 x 12
// with its text cell's top-left corner at (20, 50) from the top-left; what falls on the last row
// or below it, or right of the picture, is left out; without a font the picture is all black.
// Empty only for a size no picture can have.
std::vector<uint8_t> RenderTextPicture(int32_t width, int32_t height);

// The settings step's placeholder files for the viewer's camera_id: renders the 160 x 120
// placeholder and writes it through WritePlaceholderFiles.
void WritePlaceholderPictures(const ViewerState& vs);

// c:\tmp\webcam\empty.jpg (making c:\tmp and c:\tmp\webcam first) and every snapshot file
// "c:\tmp\webcam\%d%s.jpg", 0..47, that does not exist, from the placeholder's BMP image.
// Existing files are never touched. Nothing is written when bmp holds no placeholder, so that
// the next Start, which recreates whatever is missing, can write the real one.
void WritePlaceholderFiles(const char* camera_id, const std::vector<uint8_t>& bmp);

}  // namespace ovix
