#include "record/recorder_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "platform/paths.h"
#include "platform/sync.h"
#include "record/avi_sink.h"
#include "record/recorder_status.h"
#include "state/worker_wait.h"

namespace ovix {

namespace {

constexpr uint32_t kPictureCompressors[] = {kHandlerIyuv, kHandlerIyuv, kHandlerDib};
constexpr uint32_t kJpegCompressors[] = {kHandlerMjpg};
constexpr int kStopSem = 0;
constexpr int kVideoSem = 1;
constexpr int kAudioSem = 2;
// Stop is noticed this often while the recorder waits for pictures.
constexpr uint32_t kStopCheckMs = 100;

const AviSink& Sink(const ViewerState& vs) {
  return vs.recorder.avi_sink != nullptr ? *vs.recorder.avi_sink : PlatformAviSink();
}

// The writer's last result, kept by the two write wrappers below.
void NoteResult(ViewerState& vs, HRESULT hr) {
  if (vs.recorder.avi_writer == nullptr) return;
  vs.recorder.avi_writer->last_result = hr;
  vs.recorder.recorder_file_bytes.store(vs.recorder.avi_writer->total_bytes,
                                        std::memory_order_relaxed);
}
bool WriteVideoNoted(ViewerState& vs, const uint8_t* picture, int32_t length) {
  const HRESULT hr = Sink(vs).WriteVideo(vs, picture, length);
  NoteResult(vs, hr);
  return hr == 0;
}
bool WriteAudioNoted(ViewerState& vs, const uint8_t* data, int32_t length) {
  const HRESULT hr = Sink(vs).WriteAudio(vs, data, length);
  NoteResult(vs, hr);
  return hr == 0;
}

bool RecordsJpeg(const ViewerState& vs) {
  return vs.recorder.recorder_format.load() == RecordingFormat::kCameraJpeg;
}

int32_t NotedRate(const ViewerState& vs) {
  const int32_t rate = vs.recorder.record_rate.load();
  return rate > 0 ? rate : 1;
}

// Drains a semaphore left signalled by a release after the last recording.
Semaphore* FreshSemaphore(Semaphore& s) {
  while (s.Wait(0) == WaitResult::kSignaled) {
  }
  return &s;
}

// The three semaphores, emptied of releases meant for an earlier recording. Published by
// START before the thread runs, so a STOP pressed while the file is being opened is not lost.
void PublishSemaphores(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  if (rec.recorder_stop_sem.load() != nullptr) return;
  rec.recorder_video_sem.store(FreshSemaphore(rec.recorder_semaphores[kVideoSem]));
  rec.recorder_audio_sem.store(FreshSemaphore(rec.recorder_semaphores[kAudioSem]));
  rec.recorder_stop_sem.store(FreshSemaphore(rec.recorder_semaphores[kStopSem]));
}

void ClearSemaphores(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  rec.recorder_stop_sem.store(nullptr);
  rec.recorder_video_sem.store(nullptr);
  rec.recorder_audio_sem.store(nullptr);
}

void EmptyAudioBox(RecorderAudioBox& box) {
  // The exchange fills the box only while it is empty, so its data is ours to clear while full.
  if (box.full.load() != 0) {
    std::memset(box.data, 0, sizeof box.data);
    box.length = 0;
    box.full.store(0);
  }
}

void EndRecording(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  rec.recorder_stop.store(1);  // no more offers while the slots go away
  FinishRecordingFile(vs);
  ClearSemaphores(vs);
  ReleaseRecorderSlots(vs);
  while (rec.recorder_frames_owed.load() > 0) InterlockedDecrement(rec.recorder_frames_owed);
}

// Before the first picture the header holds the viewer's placeholder size (and no image
// size): a file made then would have the wrong size and end with the first picture. So the
// recording waits for one; false when STOP or Stop came first.
bool WaitForFirstPicture(ViewerState& vs) {
  Semaphore* stop = vs.recorder.recorder_stop_sem.load();
  while (vs.pictures[0].bitmap_info.size_image.load() == 0) {
    if (Stopped(vs) || stop == nullptr || stop->Wait(kStopCheckMs / 2) != WaitResult::kTimeout) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t RecorderWaitTime(int32_t rate) {
  if (rate <= 0) rate = 1;
  return 2 * std::max<uint32_t>(1000 / static_cast<uint32_t>(rate), 100);
}

int32_t RecorderSoundHoldBack(int32_t rate) {
  return rate * 15 / 10;
}

void SplitRecorderPath(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  const char* path = rec.recorder_path;
  const size_t length = strnlen(path, sizeof rec.recorder_path);
  size_t start = 0;
  rec.recorder_drive[0] = 0;
  if (length >= 2 && path[1] == ':') {
    rec.recorder_drive[0] = path[0];
    rec.recorder_drive[1] = ':';
    rec.recorder_drive[2] = 0;
    start = 2;
  }
  size_t name_start = start;
  for (size_t i = start; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/') name_start = i + 1;
  }
  size_t ext_start = length;
  for (size_t i = name_start; i < length; ++i) {
    if (path[i] == '.') ext_start = i;
  }
  auto copy = [](char* out, size_t out_size, const char* from, size_t n) {
    n = std::min(n, out_size - 1);
    std::memcpy(out, from, n);
    out[n] = 0;
  };
  copy(rec.recorder_dir, sizeof rec.recorder_dir, path + start, name_start - start);
  copy(rec.recorder_name, sizeof rec.recorder_name, path + name_start, ext_start - name_start);
  copy(rec.recorder_ext, sizeof rec.recorder_ext, path + ext_start, length - ext_start);
}

void FormFollowOnPath(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  // "%s%s%s%02d%s"; the parts came from one path, so only the number can make it too long,
  // and then the path is cut like the format would cut it.
  char number[8];
  std::snprintf(number, sizeof number, "%02d", rec.recorder_file_number);
  const std::string path = std::string(rec.recorder_drive) + rec.recorder_dir + rec.recorder_name +
                           number + rec.recorder_ext;
  const size_t n = std::min(path.size(), sizeof rec.recorder_path - 1);
  std::memcpy(rec.recorder_path, path.data(), n);
  rec.recorder_path[n] = 0;
}

bool TakeFreeRecordingName(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  if (!FileExists(rec.recorder_path)) return true;
  char taken[sizeof rec.recorder_path];
  std::memcpy(taken, rec.recorder_path, sizeof taken);
  // Each follow-on number once (the number is a byte).
  for (int tries = 0; tries < 255 && FileExists(rec.recorder_path); ++tries) {
    ++rec.recorder_file_number;
    FormFollowOnPath(vs);
  }
  if (FileExists(rec.recorder_path)) return false;
  char text[2 * sizeof rec.recorder_path + 32];
  std::snprintf(text, sizeof text, "%s exists, recording to %s\r\n", taken, rec.recorder_path);
  AppendStatus(rec.record_status_box, text);
  return true;
}

int OpenRecording(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  if (!TakeFreeRecordingName(vs)) {
    AppendStatus(rec.record_status_box, "can't open file\r\n");
    ShowIdleControls(vs);
    return 0;
  }
  rec.recorder_disk_free = kRecorderUnknownDiskFree;
  // The folder the file goes into (for a POSIX path the drive alone would say nothing).
  char folder[sizeof rec.recorder_drive + sizeof rec.recorder_dir];
  std::snprintf(folder, sizeof folder, "%s%s", rec.recorder_drive, rec.recorder_dir);
  if (const int64_t free = DiskFreeBytes(folder); free >= 0) {
    rec.recorder_disk_free = free;
    if (free < kDiskReserve) {
      if (rec.avi_writer != nullptr) rec.avi_writer->last_result = kRecorderDiskFull;
      return 0;
    }
  }
  const AviSink& sink = Sink(vs);
  const std::span<const uint32_t> compressors =
      RecordsJpeg(vs) ? std::span<const uint32_t>(kJpegCompressors) : kPictureCompressors;
  bool open = false;
  for (uint32_t code : compressors) {
    const HRESULT hr = sink.Create(vs, code);
    if (hr == 0) {
      open = true;
      break;
    }
    sink.Close(vs);
    if (hr == E_ACCESSDENIED) break;
  }
  if (!open) {
    AppendStatus(rec.record_status_box, "can't open file\r\n");
    ShowIdleControls(vs);
    return 0;
  }
  int32_t width = rec.recorder_width.load();
  int32_t height = rec.recorder_height.load();
  if (RecordsJpeg(vs)) {
    // The camera's pictures are recorded at their own size.
  } else if (rec.avi_writer != nullptr && rec.avi_writer->mode_640) {
    width = 640;
    height = 480;
  } else if (width == 160) {
    height = 120;
  }
  char text[96];
  std::snprintf(text, sizeof text, "%d*%d %d f/s Pid %d\r\n", width, height, rec.record_rate.load(),
                vs.instance_number);
  AppendStatus(rec.record_status_box, text);
  return 1;
}

void FinishRecordingFile(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  const bool disk_full =
      rec.avi_writer != nullptr && rec.avi_writer->last_result == kRecorderDiskFull;
  Sink(vs).Close(vs);
  FILE* f = OpenFile(rec.recorder_path, "r+b");
  if (f == nullptr) return;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  std::fclose(f);
  char text[128];
  const int n = std::snprintf(text, sizeof text, "%d frame , %d sec ,%d bytes\r\n",
                              rec.recorder_frames.load(),
                              rec.recorder_frames.load() / NotedRate(vs), static_cast<int>(length));
  if (disk_full && n > 0 && static_cast<size_t>(n) < sizeof text) {
    std::snprintf(text + n, sizeof text - n, "DiskFull, record stop");
  }
  AppendStatus(rec.record_status_box, text);
}

void PrepareRecorderSlots(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  // Pictures: sized by width and height, which the slots' readers use, rather than by the
  // header's image size, which is 0 until the first picture arrives. JPEG pictures: the largest
  // a frame of the stream can carry, so that no picture of the camera's is ever too large.
  const int64_t size = RecordsJpeg(vs) ? int64_t{kFramePayloadCapacity}
                                       : static_cast<int64_t>(rec.recorder_width.load()) *
                                             rec.recorder_height.load() * 3;
  const int32_t bytes = size > 0 && size <= kPicturePixelBytes ? static_cast<int32_t>(size) : 0;
  CsGuard guard(*rec.recorder_lock);
  for (RecorderVideoSlot& slot : rec.recorder_video_slots) {
    delete[] slot.buffer;
    slot.buffer = bytes > 0 ? new (std::nothrow) uint8_t[bytes]() : nullptr;
    slot.size = slot.buffer != nullptr ? bytes : 0;
    slot.length.store(0);
    slot.full.store(0);
  }
}

void ReleaseRecorderSlots(ViewerState& vs) {
  CsGuard guard(*vs.recorder.recorder_lock);
  for (RecorderVideoSlot& slot : vs.recorder.recorder_video_slots) {
    slot.full.store(0);
    delete[] slot.buffer;
    slot.buffer = nullptr;
  }
}

RecorderLoop::RecorderLoop(ViewerState& vs, int32_t rate, Clock clock)
    : vs_(vs),
      rate_(rate > 0 ? rate : 1),
      wait_ms_(RecorderWaitTime(rate_)),
      clock_(clock != nullptr ? clock : GetTickCount),
      start_tick_(clock_()),
      hold_back_(RecorderSoundHoldBack(rate_)) {}

RecorderLoop::Woken RecorderLoop::Wait() {
  Semaphore* stop = vs_.recorder.recorder_stop_sem.load();
  Semaphore* video = vs_.recorder.recorder_video_sem.load();
  Semaphore* audio = vs_.recorder.recorder_audio_sem.load();
  int got = kWaitTimeout;
  // In slices, so that a Stop of the viewer is seen at once.
  for (uint32_t waited = 0; waited < wait_ms_ && got == kWaitTimeout; waited += kStopCheckMs) {
    if (Stopped(vs_)) return Woken::kEnd;
    got = WaitForAny({stop, video, audio}, std::min(kStopCheckMs, wait_ms_ - waited));
  }
  elapsed_s_ = static_cast<uint32_t>(Now() - start_tick_) / 1000;
  const AviWriter* w = vs_.recorder.avi_writer;
  if (w != nullptr && w->audio_rate != 0) audio_s_ = sound_bytes_ / w->audio_rate;
  video_s_ = frames_written_ / rate_;
  switch (got) {
    case kVideoSem:
    case kAudioSem:
      return Woken::kData;
    case kWaitTimeout:
      InterlockedIncrement(vs_.recorder.recorder_frames_owed);
      return vs_.recorder.recorder_video_slots[read_index_].full.load() != 0
                 ? Woken::kTimeoutWithPicture
                 : Woken::kTimeout;
    case kStopSem:
    default:
      return Woken::kEnd;
  }
}

bool RecorderLoop::WriteVideoSlot() {
  RecorderVideoSlot& slot = vs_.recorder.recorder_video_slots[read_index_];
  if (slot.full.load() == 0) return true;
  // A picture is read from the start of its buffer; a JPEG picture is as long as it is.
  const int32_t length = RecordsJpeg(vs_) ? slot.length.load() : slot.size.load();
  if (!WriteVideoNoted(vs_, slot.buffer, length)) return false;
  ++frames_written_;
  // Pictures that stopped coming are made up for by repeating this one.
  const int64_t behind = elapsed_s_ - video_s_;
  for (int64_t k = behind >= 2 ? behind : 0; k > 0; --k) {
    if (!WriteVideoNoted(vs_, slot.buffer, length)) return false;
    ++frames_written_;
  }
  InterlockedDecrement(slot.full);
  read_index_ = (read_index_ + 1) % kRecorderVideoSlotCount;
  return true;
}

bool RecorderLoop::WriteSound() {
  RecorderAudioBox& box = vs_.recorder.recorder_audio_box;
  if (box.full.load() == 0) return true;
  if (--hold_back_ > 0) return true;  // looked at again on the next pass, without a wait
  if (!WriteAudioNoted(vs_, box.data, box.length)) return false;
  sound_bytes_ += box.length;
  const int64_t behind = elapsed_s_ - audio_s_;
  for (int64_t k = behind >= 2 ? behind : 0; k > 0; --k) {
    if (!WriteAudioNoted(vs_, silence_, kRecorderSilenceBytes)) return false;
    sound_bytes_ += kRecorderSilenceBytes;
  }
  InterlockedDecrement(box.full);
  return true;
}

void RecorderLoop::StartFollowOnFile() {
  frames_written_ = 0;
  sound_bytes_ = 0;
  video_s_ = 0;
  audio_s_ = 0;
  FinishRecordingFile(vs_);
  vs_.recorder.recorder_frames = 0;
  if (vs_.recorder.avi_writer != nullptr) vs_.recorder.avi_writer->frame_count = 0;
  ++vs_.recorder.recorder_file_number;
  FormFollowOnPath(vs_);
  OpenRecording(vs_);  // a file that did not open makes the next write fail
  if (vs_.recorder.avi_writer != nullptr) {
    vs_.recorder.avi_writer->total_samples = 0;
    vs_.recorder.avi_writer->total_bytes = 0;
  }
  start_tick_ = Now();
}

RecorderLoop::Pass RecorderLoop::RunPass() {
  if (Stopped(vs_)) return Pass::kEnd;
  bool data = true;
  if (vs_.recorder.recorder_audio_box.full.load() == 0) {
    switch (Wait()) {
      case Woken::kEnd:
        return Pass::kEnd;
      case Woken::kTimeout:
        data = false;
        break;
      case Woken::kData:
      case Woken::kTimeoutWithPicture:
        break;
    }
  }
  // Also looked at when nothing came: pictures larger than the slots are never offered, and the
  // recording would wait for them without a word.
  const BitmapInfo& info = vs_.pictures[0].bitmap_info;
  const int32_t width = info.width.load();
  if (width != vs_.recorder.recorder_width.load() && width != 704) {
    char text[96];
    std::snprintf(text, sizeof text, "picture size changed from %d*%d to %d*%d, record stop",
                  vs_.recorder.recorder_width.load(), vs_.recorder.recorder_height.load(), width,
                  info.height.load());
    ReportRecorderProblem(vs_, text);
    ShowIdleControls(vs_);
    vs_.recorder.recording_state.store(0);
    return Pass::kEnd;
  }
  if (!data) return Pass::kGoOn;
  if (!WriteVideoSlot() || !WriteSound()) return Pass::kWriteFailed;
  const int64_t hooked = vs_.hooks.recorder_file_limit.load();
  const int64_t limit = hooked != 0 ? hooked : kRecorderFileLimit;
  if (vs_.recorder.avi_writer != nullptr && vs_.recorder.avi_writer->total_bytes >= limit) {
    StartFollowOnFile();
  }
  return vs_.recorder.recording_state.load() == 1 ? Pass::kGoOn : Pass::kEnd;
}

int RecorderThread(ViewerState& vs) {
  AviWriter writer;
  vs.recorder.avi_writer = &writer;
  const int32_t rate = NotedRate(vs);
  // Before the slots are made for it, and before the decode thread is told to offer.
  vs.recorder.recorder_format.store(vs.recorder.record_format.load());
  vs.recorder.recording_state.store(2);
  vs.recorder.recorder_video_index.store(0);
  PublishSemaphores(vs);
  const bool have_picture = WaitForFirstPicture(vs);
  const BitmapInfo& info = vs.pictures[0].bitmap_info;
  vs.recorder.recorder_width.store(info.width.load());
  vs.recorder.recorder_height.store(info.height.load());

  if (!have_picture || OpenRecording(vs) == 0) {
    vs.recorder.recorder_stop.store(1);
    vs.recorder.recording_state.store(0);
    // A recording that cannot start for want of space says so.
    if (writer.last_result == kRecorderDiskFull) ReportRecorderProblem(vs, "DiskFull, record stop");
    ClearSemaphores(vs);
    vs.recorder.avi_writer = nullptr;
    // START comes back once the recorder is gone (STOP leaves it off meanwhile).
    ShowIdleControls(vs);
    CloseThreadHandle(vs.recorder_thread);
    return 0;
  }

  PrepareRecorderSlots(vs);
  EmptyAudioBox(vs.recorder.recorder_audio_box);

  {
    RecorderLoop loop(vs, rate);
    vs.recorder.recorder_file_bytes.store(0, std::memory_order_relaxed);
    vs.recorder.recorder_start_tick.store(GetTickCount(), std::memory_order_relaxed);
    vs.recorder.recording_state.store(1);
    vs.recorder.recorder_stop.store(0);
    RecorderLoop::Pass pass = RecorderLoop::Pass::kGoOn;
    while (pass == RecorderLoop::Pass::kGoOn) pass = loop.RunPass();
    if (pass == RecorderLoop::Pass::kWriteFailed) ShowIdleControls(vs);
  }
  EndRecording(vs);
  vs.recorder.avi_writer = nullptr;
  ShowIdleControls(vs);
  CloseThreadHandle(vs.recorder_thread);
  return 1;
}

bool StartRecorderThread(ViewerState& vs) {
  if (vs.recorder_thread.load() != nullptr) return false;
  PublishSemaphores(vs);
  std::shared_ptr<ViewerState> self = vs.shared_from_this();
  StartThreadInto(
      vs.recorder_thread, [self] { RecorderThread(*self); }, "ovix-recorder");
  return true;
}

}  // namespace ovix
