#pragma once
// The recorder's file writer: four operations (AviSink) over the platform's AVI file services,
// and the writer state of one recording. The recorder calls the operations only through the
// table that ResetRecorder installs in the viewer state, so tests can watch or replace them.
//
// The writer state belongs to the viewer (ViewerState::avi_writer, made by the recorder thread
// for its recording), so two viewers in one process can record at the same time.
#include <cstdint>
#include <vector>

#include "framework/com.h"
#include "media/avi_file.h"
#include "state/disk_guard.h"
#include "state/viewer_state.h"

namespace ovix {

// WriteVideo's result when the free-space estimate runs out (the system's "disk full" code).
constexpr HRESULT kRecorderDiskFull = 112;

struct AviWriter {
  AviFile* file = nullptr;
  AviStream* video = nullptr;       // the file's video stream
  AviStream* compressed = nullptr;  // the compressing stream made from it; none for "MJPG"
  AviStream* audio = nullptr;       // absent when the file has no sound
  uint32_t compressor = 0;          // the video code the file was made with
  // 40-byte bitmap information header followed by room for a resampled picture (the header
  // alone for "MJPG"); empty while no file is open.
  std::vector<uint8_t> frame_record;
  uint32_t picture_bytes = 0;
  int32_t width = 0;  // recorded size
  int32_t height = 0;
  int32_t source_width = 0;  // size of the pictures handed in
  int32_t source_height = 0;
  bool mode_640 = false;    // camera fields of 640 or more pictures wide, recorded as 640 x 480
  int32_t frame_count = 0;  // position of the next frame
  int32_t audio_position = 0;
  int64_t total_samples = 0;  // reported by the platform for the current file
  int64_t total_bytes = 0;
  HRESULT last_result = 0;  // 0, an error code, or kRecorderDiskFull
  uint32_t audio_rate = 0;  // 5588 once an audio stream was made
};

struct AviSink {
  // 0; E_ACCESSDENIED when the file cannot be opened; E_FAIL when a stream cannot be made.
  // compressor: "IYUV" or "DIB " for pictures, "MJPG" for the camera's JPEG pictures.
  HRESULT (*Create)(ViewerState& vs, uint32_t compressor);
  // 0; E_FAIL; or kRecorderDiskFull when the disk estimate runs out. picture: recorder_width x
  // recorder_height, 24-bit, bottom-up, in the first of length bytes; or, in an "MJPG" file, one
  // JPEG picture of length bytes.
  HRESULT (*WriteVideo)(ViewerState& vs, const uint8_t* picture, int32_t length);
  // 0 or E_FAIL; whole 256-byte blocks of IMA ADPCM.
  HRESULT (*WriteAudio)(ViewerState& vs, const uint8_t* data, int32_t length);
  void (*Close)(ViewerState& vs);
};

// The operations over the platform's AVI file services.
const AviSink& PlatformAviSink();

// The 20-byte wave format of the camera's sound (IMA ADPCM, mono, 11025 Hz, 505 samples in
// 256-byte blocks): the recorder uses these constants, which the audio exchange also writes
// into avi_audio_format, so a recording that starts before the first answer has them too.
extern const uint8_t kRecorderAudioFormat[20];

// Nearest-neighbour resampling of 24-bit pictures (rows back to back, bottom row first):
// destination row i takes source row i x sh / dh, column j source column j x sw / dw.
void ResamplePicture(uint8_t* destination, const uint8_t* source, int32_t dw, int32_t dh,
                     int32_t sw, int32_t sh);

}  // namespace ovix
