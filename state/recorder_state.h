#pragma once
// What the recorder and its dialog keep in the viewer state: the recording's settings and files,
// the slots through which the decode thread and the audio receiver hand it pictures and sound,
// and the dialog's controls.
#include <atomic>
#include <cstdint>

#include "framework/window.h"
#include "platform/sync.h"
#include "state/recording_format.h"

namespace ovix {

struct AviWriter;
struct AviSink;

constexpr int kRecorderVideoSlotCount = 6;

// WAVEFORMATEX of IMA ADPCM followed by its samples-per-block word (20 bytes on the wire).
struct AviAudioFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  uint16_t extra_size = 0;
  uint16_t samples_per_block = 0;
};

struct RecorderAudioBox {
  std::atomic<int32_t> full{0};
  uint8_t data[4096] = {};
  int32_t length = 0;
};

struct RecorderVideoSlot {
  std::atomic<int32_t> full{0};
  uint8_t* buffer = nullptr;
  // Set with the buffer under recorder_lock; the decode thread looks at it before taking the lock.
  std::atomic<int32_t> size{0};
  // Bytes the decode thread put into the buffer: a JPEG picture's length.
  std::atomic<int32_t> length{0};
};

struct RecorderState {
  std::atomic<uint8_t> recorder_stop{0};
  std::atomic<uint8_t> recording_state{0};
  std::atomic<int32_t> record_rate{0};
  // The host's choice for the next recording, and what the running recording's slots and file
  // hold (noted at its start, so a change meanwhile waits for the next one).
  std::atomic<RecordingFormat> record_format{RecordingFormat::kI420};
  std::atomic<RecordingFormat> recorder_format{RecordingFormat::kI420};
  std::atomic<int32_t> recorder_width{0};
  std::atomic<int32_t> recorder_height{0};
  char recorder_path[260] = {};
  char recorder_drive[3] = {};
  char recorder_dir[256] = {};
  char recorder_name[256] = {};
  char recorder_ext[256] = {};
  uint8_t recorder_file_number = 0;
  std::atomic<int32_t> recorder_frames{0};  // the recorder writes it; the window thread reads it
  // When the running recording started writing, and the bytes in its current file.
  std::atomic<uint32_t> recorder_start_tick{0};
  std::atomic<int64_t> recorder_file_bytes{0};
  int64_t recorder_disk_free = 0;
  RecorderVideoSlot recorder_video_slots[kRecorderVideoSlotCount];
  // Guards the copies into the recorder's video slots; it lives as long as the state, so the
  // decode thread and the recorder never meet it half made or already gone.
  CriticalSection recorder_section;
  CriticalSection* recorder_lock = &recorder_section;
  std::atomic<int32_t> recorder_video_index{0};
  std::atomic<int32_t> recorder_frames_owed{0};
  uint32_t recorder_last_tick = 0;
  std::atomic<Semaphore*> recorder_stop_sem{nullptr};
  std::atomic<Semaphore*> recorder_video_sem{nullptr};
  std::atomic<Semaphore*> recorder_audio_sem{nullptr};
  // What the three fields above point at while a recording runs. They live as long as the
  // state, so a release by a thread that read a field just before it was cleared is harmless.
  Semaphore recorder_semaphores[3] = {{0, 1}, {0, 1}, {0, 1}};
  // The file operations ResetRecorder installs, and the writer of the running recording.
  const AviSink* avi_sink = nullptr;
  AviWriter* avi_writer = nullptr;
  RecorderAudioBox recorder_audio_box;
  AviAudioFormat avi_audio_format;
  WindowHandle record_rate_buttons[4] = {};
  WindowHandle record_path_box = nullptr;
  WindowHandle record_start_button = nullptr;
  WindowHandle record_stop_button = nullptr;
  WindowHandle record_cancel_button = nullptr;
  WindowHandle record_status_box = nullptr;

  RecorderState() = default;
  RecorderState(const RecorderState&) = delete;
  RecorderState& operator=(const RecorderState&) = delete;
};

}  // namespace ovix
