#pragma once
// Still pictures the painter saves: snapshots (with the camera's own JPEG when asked) and the
// pictures of frames the camera marks as motion events, encoded with the viewer's own encoder.
//
// Files are written whole or not at all: the data goes to a temporary name beside the file and
// is renamed onto it only once every byte is on disk, so a full disk or an unwritable folder
// leaves the earlier file (or none) under the name, never a cut one. The counters are kept in the
// settings file as soon as they move, so a viewer that ends without Stop does not number over its
// own files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "state/viewer_state.h"

namespace ovix {

constexpr int kSnapshotFiles = 48;  // snapshot numbers 0..47, then 0 again

// snapshot_result: how the last snapshot went (snapshot_file names the file it concerns).
enum SnapshotResult : uint8_t {
  kSnapshotSaved = 0,
  kSnapshotNotEncoded = 1,  // the shown picture has no size the encoder takes
  kSnapshotNotWritten = 2,  // the folder is missing or unwritable, or the disk is full
};

// Called by PaintPicture while snapshot_request is 1: the shown picture to
// "c:\tmp\webcam\%d%s.jpg" (the count entry's number and camera_id), with snapshot_with_source
// also the camera's JPEG of that picture to "c:\tmp\webcam\%d%s(org).jpg"; then count moves on
// (modulo 48) and both requests are cleared. A snapshot whose file could not be written (no
// picture, a full disk) keeps its number and says so in status_text. Without a count entry (the
// settings table was not loaded) the snapshot is number 0 and no counter moves. The outcome is
// left in snapshot_result, snapshot_file and snapshot_tick, then snapshots_done counts it.
void SaveSnapshot(ViewerState& vs);
// Called by PaintPicture while motion_event is 1: the shown picture to "c:\tmp\webmd\%d%smd.jpg"
// (the countmd entry's number and camera_id); countmd grows by one, also when the folder is
// missing. With less than the disk reserve free nothing is saved or counted, and status_text
// says so once until there is room again. Without a countmd entry the picture is number 0 and
// no counter moves.
void SaveMotionPicture(ViewerState& vs);

// The size a picture of width x height is saved at: 160 x 112 as 160 x 120, 640 or more by 240
// (a field picture) as 640 x 480, any other as it is.
void StillSize(int32_t width, int32_t height, int32_t* out_width, int32_t* out_height);

// The picture (24-bit, bottom-up, rows of exactly width * 3 bytes) as a JPEG file at the size
// StillSize gives.
JpegEncodeStatus EncodeStillPicture(const uint8_t* pixels, int32_t width, int32_t height,
                                    std::vector<uint8_t>* file);

// Nearest-neighbour resampling to out_width x out_height (output row i takes input row
// i * in_height / out_height, column j input column j * in_width / out_width, truncated), then
// the JPEG file of the result. Rows keep their order, so a bottom-up picture stays bottom-up.
JpegEncodeStatus EncodeScaledPicture(const uint8_t* pixels, int32_t out_width, int32_t out_height,
                                     int32_t in_width, int32_t in_height,
                                     std::vector<uint8_t>* file);

// Creates or replaces the file (a control path, "c:\...") with exactly these bytes. Returns
// length once all of it is in place under the name; 0 when it could not be (folder missing or
// unwritable, disk full), and then the name holds what it held before and no temporary is left.
size_t WriteWholeFile(const char* path, const uint8_t* data, size_t length);

}  // namespace ovix
