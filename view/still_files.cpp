#include "view/still_files.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "platform/sync.h"
#include "state/disk_guard.h"
#include "state/settings_store.h"
#include "state/settings_table.h"

namespace ovix {

namespace {

constexpr char kMotionFolder[] = "c:\\tmp\\webmd";

// Each painting thread keeps its own encoder and buffers: encodes on several threads stay apart,
// and a thread that saves again reuses what it grew the first time.
struct StillWork {
  JpegEncoder encoder;
  std::vector<uint8_t> scaled;
  std::vector<uint8_t> file;
};

StillWork& Work() {
  thread_local StillWork work;
  return work;
}

void CameraId(const ViewerState& vs, char (&id)[17]) {
  vs.camera_id.Read(id, sizeof id);
}

// Encodes the shown picture into the thread's file buffer; false when it has no size the encoder
// takes (no picture yet, or one the slot could not hold).
bool EncodeShownPicture(const PictureSlot& slot) {
  const int32_t width = slot.bitmap_info.width.load();
  const int32_t height = slot.bitmap_info.height.load();
  if (width <= 0 || height <= 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 > kPicturePixelBytes) {
    return false;
  }
  return EncodeStillPicture(slot.pixels, width, height, &Work().file) == JpegEncodeStatus::kOk;
}

// A name beside the file that no other writer uses: the process-wide sequence, made exclusive
// by the open itself (another process may count the same).
FILE* OpenTemporary(const char* path, char* temp, size_t size) {
  static std::atomic<uint32_t> sequence{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::snprintf(temp, size, "%s.%u.part", path, sequence.fetch_add(1));
    errno = 0;
    if (FILE* f = OpenFile(temp, "wbx")) return f;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

void StillSize(int32_t width, int32_t height, int32_t* out_width, int32_t* out_height) {
  *out_width = width;
  *out_height = height;
  if (width == 160 && height == 112) {
    *out_height = 120;
  } else if (width >= 640 && height == 240) {
    *out_width = 640;
    *out_height = 480;
  }
}

JpegEncodeStatus EncodeStillPicture(const uint8_t* pixels, int32_t width, int32_t height,
                                    std::vector<uint8_t>* file) {
  int32_t out_width = 0, out_height = 0;
  StillSize(width, height, &out_width, &out_height);
  if (out_width == width && out_height == height) {
    return Work().encoder.EncodePicture(pixels, width, height, file);
  }
  return EncodeScaledPicture(pixels, out_width, out_height, width, height, file);
}

JpegEncodeStatus EncodeScaledPicture(const uint8_t* pixels, int32_t out_width, int32_t out_height,
                                     int32_t in_width, int32_t in_height,
                                     std::vector<uint8_t>* file) {
  const JpegEncodeStatus size = CheckJpegEncodeSize(out_width, out_height);
  if (size != JpegEncodeStatus::kOk) return size;
  if (in_width <= 0 || in_height <= 0) return JpegEncodeStatus::kNoPixels;
  std::vector<uint8_t>& out = Work().scaled;
  const size_t out_row = static_cast<size_t>(out_width) * 3;
  out.assign(out_row * static_cast<size_t>(out_height), 0);
  const size_t in_row = static_cast<size_t>(in_width) * 3;
  for (int32_t i = 0; i < out_height; ++i) {
    const int64_t source_row = static_cast<int64_t>(i) * in_height / out_height;
    const uint8_t* in = pixels + static_cast<size_t>(source_row) * in_row;
    uint8_t* row = out.data() + static_cast<size_t>(i) * out_row;
    for (int32_t j = 0; j < out_width; ++j) {
      const auto column = static_cast<size_t>(static_cast<double>(j) * in_width / out_width);
      std::memcpy(row + static_cast<size_t>(j) * 3, in + column * 3, 3);
    }
  }
  return Work().encoder.EncodePicture(out.data(), out_width, out_height, file);
}

size_t WriteWholeFile(const char* path, const uint8_t* data, size_t length) {
  char temp[512];
  if (std::strlen(path) + 24 > sizeof temp) return 0;
  FILE* f = OpenTemporary(path, temp, sizeof temp);
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, length, f) == length;
  // Closing flushes the last bytes: a full disk may only show here.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(NativePath(temp).c_str(), NativePath(path).c_str()) != 0) {
    DeleteFile(temp);
    return 0;
  }
  return length;
}

void SaveSnapshot(ViewerState& vs) {
  vs.snapshot_request.store(0);
  // The first row whose name begins with "coun"; the settings file puts count before countmd.
  const int entry = FindSetting(vs, kSettingCount, 4);
  int32_t n = entry >= 0 ? vs.settings_values[entry].load() : 0;
  // A number from a hand-edited index file still names one of the 48 files.
  n = ((n % kSnapshotFiles) + kSnapshotFiles) % kSnapshotFiles;
  char id[17];
  CameraId(vs, id);
  // One slot for the whole save: the picture and the camera's JPEG belong together.
  const PictureSlot& slot = vs.pictures[vs.shown_picture.load() % 2];
  char path[64];
  std::snprintf(path, sizeof path, "c:\\tmp\\webcam\\%d%s.jpg", n, id);
  vs.snapshot_file.Assign(path);
  SnapshotResult result = kSnapshotNotEncoded;
  if (EncodeShownPicture(slot)) {
    const bool written = WriteWholeFile(path, Work().file.data(), Work().file.size()) != 0;
    result = written ? kSnapshotSaved : kSnapshotNotWritten;
  }
  const bool saved = result == kSnapshotSaved;
  if (vs.snapshot_with_source.load() == 1) {
    const uint32_t length = slot.jpeg_length.load();
    if (length > 0) {
      char source[64];
      std::snprintf(source, sizeof source, "c:\\tmp\\webcam\\%d%s(org).jpg", n, id);
      if (WriteWholeFile(source, slot.jpeg, length) == 0 && result == kSnapshotSaved) {
        vs.snapshot_file.Assign(source);
        result = kSnapshotNotWritten;
      }
    }
  }
  if (saved) {
    // The next number is kept at once: a viewer that ends without Stop must not start over it.
    if (entry >= 0) {
      vs.settings_values[entry].store((n + 1) % kSnapshotFiles);
      StoreSettings(vs);
    }
  } else {
    // The number stays for the next snapshot: no file was written under it.
    char text[decltype(vs.status_text)::kSize];
    std::snprintf(text, sizeof text, "snapshot not saved: %s",
                  BelowDiskReserve(path) ? "the disk is full" : path);
    vs.status_text.Assign(text);
  }
  vs.snapshot_result.store(result, std::memory_order_relaxed);
  vs.snapshot_tick.store(GetTickCount(), std::memory_order_relaxed);
  // Counted last, so a container that sees the count reads this snapshot's result and file.
  vs.snapshots_done.fetch_add(1, std::memory_order_release);
  vs.snapshot_request.store(0);
  vs.snapshot_with_source.store(0);
}

void SaveMotionPicture(ViewerState& vs) {
  // Frames the camera marks can come for hours: they stop before the disk is full, said once.
  if (BelowDiskReserve(kMotionFolder)) {
    if (vs.motion_pictures_stopped.exchange(1) == 0) {
      vs.status_text.Assign("motion pictures stopped: the disk is nearly full");
    }
    return;
  }
  vs.motion_pictures_stopped.store(0);
  const int entry = FindSetting(vs, kSettingCountMd, std::strlen(kSettingCountMd));
  const int32_t m = entry >= 0 ? vs.settings_values[entry].load() : 0;
  char id[17];
  CameraId(vs, id);
  const PictureSlot& slot = vs.pictures[vs.shown_picture.load() % 2];
  if (EncodeShownPicture(slot)) {
    char path[64];
    std::snprintf(path, sizeof path, "c:\\tmp\\webmd\\%d%smd.jpg", m, id);
    WriteWholeFile(path, Work().file.data(), Work().file.size());
  }
  // Past the largest number the count starts again at 0 rather than overflow.
  if (entry >= 0) {
    vs.settings_values[entry].store(m == INT32_MAX ? 0 : m + 1);
    StoreSettings(vs);
  }
}

}  // namespace ovix
