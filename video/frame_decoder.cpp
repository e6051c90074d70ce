#include "video/frame_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/gdi.h"
#include "jpeg/jpeg_decoder.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "state/settings_table.h"

namespace ovix {

namespace {

// Frame-rate windows in milliseconds, by report number (the fifth is 16 s, not 1.6 s).
constexpr uint32_t kRateWindows[10] = {500, 600, 800, 1000, 16000, 3200, 4000, 5000, 5000, 5000};

PictureSlot& HiddenSlot(ViewerState& vs) {
  return vs.pictures[(vs.shown_picture.load() + 1) % 2];
}

void OfferToRecorder(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  if (rec.recorder_stop.load() != 0 || rec.recording_state.load() != 1) return;
  const int32_t rate = rec.record_rate.load();
  const uint32_t now = GetTickCount();
  const double period = rate != 0 ? 1000.0 / rate : 1000.0;
  if (!(now - rec.recorder_last_tick > period || rec.recorder_frames_owed.load() > 0)) return;
  // The recording takes the shown picture's pixels, or the camera's JPEG of it as it came.
  const RecordingFormat format = rec.recorder_format.load();
  const PictureSlot& shown = vs.pictures[vs.shown_picture.load()];
  const bool jpeg = format == RecordingFormat::kCameraJpeg;
  const uint32_t size =
      jpeg ? shown.jpeg_length.load() : vs.pictures[0].bitmap_info.size_image.load();
  const int32_t index = rec.recorder_video_index.load();
  RecorderVideoSlot& slot = rec.recorder_video_slots[index];
  if (slot.full.load() == 0 && slot.size >= static_cast<int32_t>(size) &&
      rec.recorder_lock != nullptr) {
    {
      CsGuard guard(*rec.recorder_lock);
      // Looked at again under the lock: a recording that ended and started again since the
      // look above may have given the slot a smaller buffer, or another format.
      if (slot.buffer != nullptr && slot.size.load() >= static_cast<int32_t>(size) &&
          rec.recorder_format.load() == format) {
        std::memcpy(slot.buffer, jpeg ? shown.jpeg : shown.pixels, size);
        slot.length.store(static_cast<int32_t>(size));
      }
    }
    InterlockedIncrement(slot.full);
    if (Semaphore* s = rec.recorder_video_sem.load()) s->Release();
    rec.recorder_video_index.store(index == kRecorderVideoSlotCount - 1 ? 0 : index + 1);
    if (rec.recorder_frames_owed.load() > 0) InterlockedDecrement(rec.recorder_frames_owed);
  }
  // The next offer is due a period after this one was: lateness (up to a period) is carried, so
  // a camera whose frames do not fall on the period still gives the recording its rate.
  const double late = static_cast<double>(now - rec.recorder_last_tick) - period;
  rec.recorder_last_tick = now - (late > 0 && late < period ? static_cast<uint32_t>(late) : 0);
}

// The decoder's rows, counted from the picture's top, as memory rows of the filter pass (none
// when the picture is filtered whole afterwards).
struct RowFeed {
  FilterPass* pass;
  int height;
  bool bottom_up;
  int fed;
};

void FeedRows(void* context, uint32_t rows) {
  auto& feed = *static_cast<RowFeed*>(context);
  const int now = static_cast<int>(rows);
  if (feed.pass == nullptr) {
    // Only counted: the picture is filtered whole afterwards.
  } else if (feed.bottom_up) {
    feed.pass->RowsFinal(feed.height - now, feed.height - feed.fed);
  } else {
    feed.pass->RowsFinal(feed.fed, now);
  }
  feed.fed = now;
}

void ReportFrameRate(ViewerState& vs, int& window) {
  const uint32_t now = GetTickCount();
  ++vs.fps_frames;
  if (window > 9) window = 9;
  const uint32_t w = kRateWindows[window];
  if (now - vs.fps_time < w) return;
  char text[32];
  std::snprintf(text, sizeof text, "fps=%u", FrameRate(vs.fps_frames, w));
  vs.status_text.Assign(text);
  vs.fps_frames = 0;
  ++window;
  vs.fps_time = now;
}

}  // namespace

uint32_t FrameRate(uint32_t frames, uint32_t window_ms) {
  // The single-precision 0.001 is slightly above a thousandth, which the shown rates keep.
  return static_cast<uint32_t>(frames / (window_ms * static_cast<double>(0.001f)));
}

void PaceDisplay(ViewerState& vs, uint32_t window_ms, uint32_t queued) {
  const uint32_t rate = FrameRate(vs.fps_frames, window_ms);
  vs.queue_target = rate > 10 ? rate / 2 : 5;
  if (vs.queue_target > 10) vs.queue_target = 10;
  if (queued < vs.queue_target && vs.pause_ms <= static_cast<float>(vs.pause_max)) {
    vs.pause_ms += vs.pause_step;
  } else if (queued > vs.queue_target && vs.pause_ms > static_cast<float>(vs.pause_min)) {
    vs.pause_ms -= vs.pause_step;
    if (vs.pause_ms < 0) vs.pause_ms = 0;
  }
}

void FlipVertical(ViewerState& vs, PictureSlot& slot) {
  const int32_t width = slot.bitmap_info.width.load();
  int32_t height = slot.bitmap_info.height.load();
  if (width <= 0 || height <= 0) return;
  const size_t row = static_cast<size_t>(width) * 3;
  if (row * static_cast<size_t>(height) > kPicturePixelBytes) {
    height = static_cast<int32_t>(kPicturePixelBytes / row);
  }
  for (int32_t k = 0; k < height; ++k) {
    std::memcpy(vs.work_picture + row * k, slot.pixels + row * (height - 1 - k), row);
  }
  std::memcpy(slot.pixels, vs.work_picture, row * height);
}

bool FitsPictureSlot(uint32_t width, uint32_t height) {
  return width <= kPictureMaxWidth && height <= kPictureMaxHeight &&
         static_cast<uint64_t>(width) * height * 3 <= kPicturePixelBytes;
}

int DecodeIntoSlot(ViewerState& vs, const JpegRowSink* sink) {
  const uint8_t* frame = vs.current_frame.load();
  PictureSlot& slot = HiddenSlot(vs);
  const StreamFrameHeader header(frame);
  // The sizes come from the camera's header, not from the picture itself. The slot and the
  // painter's row arithmetic hold 720 x 576 at most.
  const uint16_t width = header.Width();
  const uint16_t height = header.Height();
  if (!FitsPictureSlot(width, height)) return -1;
  const uint32_t length = header.PayloadLength();
  slot.frame_info[0].store(length);
  slot.frame_info[1].store(header.Info());
  slot.frame_info[2].store(length);
  // Snapshots with source save this copy of the camera's JPEG (the buffer goes back at once).
  const uint32_t kept = std::min({header.JpegLength(), length, kFramePayloadCapacity});
  std::memcpy(slot.jpeg, header.Payload(), kept);
  slot.jpeg_length.store(kept);
  const MediaTap& tap = vs.hooks.tap;
  if (tap.picture != nullptr) tap.picture(tap.context, header.Payload(), kept, width, height);
  slot.bitmap_info.width.store(width);
  slot.bitmap_info.height.store(height);
  slot.bitmap_info.size_image.store(static_cast<uint32_t>(width) * height * 3);
  if (header.HasOverlay()) {
    std::memcpy(slot.overlay, header.Overlay(), kOverlayBlockSize);
  } else {
    std::memset(slot.overlay, 0, kOverlayBlockSize);
  }
  if (vs.jpeg_decoder == nullptr) return -1;
  // A payload length beyond the buffer never reaches here: the receiver drops such a frame.
  return DecodeJpeg(*vs.jpeg_decoder, header.Payload(), length, slot.pixels, kPicturePixelBytes, 1,
                    static_cast<int32_t>(vs.pause_ms), sink);
}

bool ReadPictureSettings(ViewerState& vs, FilterSettings* settings) {
  bool turn = false;
  for (int i = 0; i < kSettingsCount; ++i) {
    const char* name = vs.settings_names[i];
    const int32_t value = vs.settings_values[i].load();
    if (SettingNameMatches(name, kSettingRotate)) {
      turn = value != 0;
    } else if (SettingNameMatches(name, kSettingBrightness)) {
      settings->brightness = value;
    } else if (SettingNameMatches(name, kSettingContrast)) {
      settings->contrast = value;
    } else if (SettingNameMatches(name, kSettingSaturation)) {
      settings->saturation = value;
    } else if (SettingNameMatches(name, kSettingSharpness)) {
      settings->sharpness = value;
    } else if (SettingNameMatches(name, kSettingAwb)) {
      settings->awb = value;
    } else if (SettingNameMatches(name, kSettingSmooth)) {
      settings->smooth = value < 1 ? 0 : value;
    }
  }
  return turn;
}

uint8_t* NewestWaitingFrame(ViewerState& vs, uint8_t* frame) {
  void* next = nullptr;
  // A frame the camera marked for motion is shown, so its motion picture is still saved.
  while (StreamFrameHeader(frame).MotionMark() != 1 &&
         QueuePop(vs.frame_queue, 0, &next) == kQueueOk) {
    MarkFree(frame);
    frame = static_cast<uint8_t*>(next);
  }
  return frame;
}

FrameOutcome ShowFrame(ViewerState& vs, DecodeThreadState& thread, uint8_t* frame) {
  const StreamFrameHeader header(frame);
  if (header.PayloadLength() == 0) {
    MarkFree(frame);
    return FrameOutcome::kEmpty;
  }
  // The stream number names the stream to close, whatever its pictures.
  vs.stream_number.store(header.StreamNumber());
  if (!FitsPictureSlot(header.Width(), header.Height())) {
    // Decoding it would run past the slot. The user keeps seeing the last picture that fitted,
    // and the buffer goes back so the stream keeps flowing.
    MarkFree(frame);
    return FrameOutcome::kRefused;
  }
  uint16_t format = header.PictureFormat();
  if (header.Width() >= 640 && header.Height() == 240) format = 8;
  vs.picture_format.store(format);
  vs.motion_event.store(header.MotionMark());
  if (thread.rate_window > 9) thread.rate_window = 9;
  const bool live = vs.live_edge.load() != 0;
  if (live) {
    vs.pause_ms = 0;
  } else {
    PaceDisplay(vs, kRateWindows[thread.rate_window], QueueCount(vs.frame_queue));
  }
  const bool turn = ReadPictureSettings(vs, &thread.settings);
  PictureSlot& hidden = HiddenSlot(vs);
  // No lock: the decoder is this viewer's own. A picture is turned by storing it top row first.
  // Where the settings allow, it is filtered band by band as the decoder stores it; filters that
  // look at the whole picture first run afterwards, as the turn and the filters do for a picture
  // the decoder does not store whole at the camera's size.
  FilterState* filters = thread.filters;
  const bool by_rows = filters != nullptr && thread.by_rows &&
                       StartFiltersByRows(*filters, thread.settings, format, hidden.pixels,
                                          header.Width(), header.Height());
  RowFeed feed{by_rows ? &filters->pass : nullptr, header.Height(), !turn, 0};
  const JpegRowSink sink{
      header.Width(), header.Height(), static_cast<uint8_t>(turn ? 0 : 1), 1, FeedRows, &feed};
  DecodeIntoSlot(vs, &sink);
  const bool stored = feed.fed == header.Height();
  if (!live) Sleep(1);
  if (turn && !stored) FlipVertical(vs, hidden);
  if (by_rows && stored) {
    ++thread.pictures_by_rows;
  } else if (filters != nullptr) {
    ApplyPictureFilters(*filters, thread.settings, format, hidden.pixels,
                        hidden.bitmap_info.width.load(), hidden.bitmap_info.height.load());
  }
  vs.shown_picture.store((vs.shown_picture.load() + 1) % 2);
  OfferToRecorder(vs);
  ReportFrameRate(vs, thread.rate_window);
  thread.painter.paint(vs, false);
  // The tick first: a container that sees the count sees this picture's tick.
  vs.picture_tick.store(GetTickCount(), std::memory_order_relaxed);
  vs.pictures_shown.fetch_add(1, std::memory_order_release);
  if (const PictureWatcher* watcher = vs.hooks.picture_watcher.load()) {
    watcher->shown(watcher->context);
  }
  MarkFree(frame);
  return FrameOutcome::kShown;
}

void FrameDecoder(ViewerState& vs, FramePainter painter) {
  vs.paint_window = vs.video_window;
  vs.paint_dc = GetDC(vs.paint_window);
  vs.view_rect.Store(GetClientRect(vs.paint_window));
  vs.current_frame.store(nullptr);
  SetTextColor(vs.paint_dc, 0x0000FF);
  SetBkMode(vs.paint_dc, TRANSPARENT);
  SetStretchBltMode(vs.paint_dc, COLORONCOLOR);
  vs.pause_ms = static_cast<float>(vs.pause_max) * 0.5f;
  vs.pause_step = 0.01f;
  vs.recorder.recorder_last_tick = GetTickCount();
  DecodeThreadState thread;
  thread.painter = painter;
  thread.filters = new (std::nothrow) FilterState();
  while (vs.stop_flag.load() == 0) {
    if (vs.video_on.load() == 0) {
      Sleep(100);
      continue;
    }
    vs.view_rect.Store(GetClientRect(vs.paint_window));
    void* item = nullptr;
    // Live, the thread waits on the queue and nothing else.
    const bool live = vs.live_edge.load() != 0;
    if (QueuePop(vs.frame_queue, 200, &item) != kQueueOk) {
      if (!live) Sleep(200);
      continue;
    }
    auto* frame = static_cast<uint8_t*>(item);
    if (live) frame = NewestWaitingFrame(vs, frame);
    vs.current_frame.store(frame);
    if (ShowFrame(vs, thread, frame) == FrameOutcome::kEmpty && !live) Sleep(200);
  }
  ReleaseDC(vs.paint_window, vs.paint_dc);
  vs.paint_dc = nullptr;
  delete thread.filters;
  CloseThreadHandle(vs.decoder_thread);
}

}  // namespace ovix
