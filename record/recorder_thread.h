#pragma once
// The recorder thread: takes the pictures the decode thread offers in the six video slots and
// the sound the audio exchange leaves in the mailbox, keeps both in step with the wall clock
// (repeating pictures, adding silence), and writes them through the viewer's AviSink into AVI
// files, starting a numbered follow-on file when one grows too large and stopping before the
// disk is full. Ends on the dialog's STOP, on Stop, on a failed write or a changed picture size.
#include <cstdint>

#include "state/viewer_state.h"

namespace ovix {

struct AviWriter;

// Bytes the platform may write into one file before the next numbered file is started; a
// viewer's hooks.recorder_file_limit replaces it (tests fill a file with a few pictures).
constexpr int64_t kRecorderFileLimit = 2000000000;
// Free-space estimate when the platform cannot tell.
constexpr int64_t kRecorderUnknownDiskFree = 2001048577;
constexpr int32_t kRecorderSilenceBytes = 1024;

// 2 x max(1000 / rate, 100) ms.
uint32_t RecorderWaitTime(int32_t rate);
// Passes that find sound before the first sound is written: rate x 15 / 10.
int32_t RecorderSoundHoldBack(int32_t rate);

// Splits recorder_path into recorder_drive ("c:" or ""), recorder_dir (up to and including the
// last '\' or '/'), recorder_name and recorder_ext (from the last '.' of the file name).
void SplitRecorderPath(ViewerState& vs);
// recorder_path = "%s%s%s%02d%s" of drive, folder, name, recorder_file_number and extension.
void FormFollowOnPath(ViewerState& vs);

// A recording never replaces a file: while a file of recorder_path's name exists, recorder_path
// moves on to the next follow-on name, and the status box says where the recording goes. False
// when no name is free.
bool TakeFreeRecordingName(ViewerState& vs);

// Opens recorder_path through the sink (compressors "IYUV", "IYUV", "DIB "; "MJPG" for the
// camera's pictures), after checking the free space of its folder; says so in the status box.
// 1 when a file is open.
int OpenRecording(ViewerState& vs);
// Closes the file and reports it in the status box: frames, seconds, bytes, and whether the
// disk was full.
void FinishRecordingFile(ViewerState& vs);

// The recorder thread's routine: 1 after a recording, 0 when it failed to start. Clears
// recorder_thread as its last act.
int RecorderThread(ViewerState& vs);
// Starts RecorderThread with its handle in recorder_thread; false (nothing started) while a
// recorder of this viewer still runs.
bool StartRecorderThread(ViewerState& vs);

// The video slot buffers for the recorded picture size (recorder_width x recorder_height x 3),
// or for the largest JPEG picture a frame holds when recorder_format says so, and their
// release; under recorder_lock.
void PrepareRecorderSlots(ViewerState& vs);
void ReleaseRecorderSlots(ViewerState& vs);

// The loop of a running recording, one pass at a time (the thread runs it; tests drive it).
// The viewer's avi_writer must be set and a file open.
class RecorderLoop {
 public:
  enum class Pass { kGoOn, kEnd, kWriteFailed };
  using Clock = uint32_t (*)();

  RecorderLoop(ViewerState& vs, int32_t rate, Clock clock = nullptr);
  Pass RunPass();

  int32_t frames_written() const { return frames_written_; }
  int64_t sound_bytes_written() const { return sound_bytes_; }
  int32_t hold_back() const { return hold_back_; }

 private:
  enum class Woken { kData, kTimeoutWithPicture, kTimeout, kEnd };
  Woken Wait();
  bool WriteVideoSlot();
  bool WriteSound();
  void StartFollowOnFile();
  uint32_t Now() const { return clock_(); }

  ViewerState& vs_;
  const int32_t rate_;
  const uint32_t wait_ms_;
  const Clock clock_;
  uint8_t silence_[kRecorderSilenceBytes] = {};
  int32_t frames_written_ = 0;
  int64_t sound_bytes_ = 0;
  int64_t elapsed_s_ = 0;
  int64_t video_s_ = 0;
  int64_t audio_s_ = 0;
  uint32_t start_tick_ = 0;
  int32_t hold_back_ = 0;
  int32_t read_index_ = 0;
};

}  // namespace ovix
