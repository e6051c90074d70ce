#include "control/viewer_lifecycle.h"

#include <cstring>

#include "audio/audio_player.h"
#include "audio/audio_receiver.h"
#include "control/settings_file.h"
#include "framework/menu.h"
#include "jpeg/jpeg_decoder.h"
#include "link/command_sender.h"
#include "link/stream_receiver.h"
#include "record/recorder_reset.h"
#include "resources/menus.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "state/worker_wait.h"
#include "video/frame_decoder.h"
#include "view/painter.h"

namespace ovix {

namespace {

bool SwitchedOn(const ViewerState& vs) {
  return vs.video_on.load() != 0 || vs.audio_on.load() != 0;
}

void CreateProcessLocks() {
  // The locks live for the process; "creating" them makes them reachable while viewers run.
  static CriticalSection close_lock, paint_lock;
  Viewers().close_lock.store(&close_lock);
  Viewers().paint_lock.store(&paint_lock);
}

void DeleteProcessLocks() {
  Viewers().close_lock.store(nullptr);
  Viewers().paint_lock.store(nullptr);
}

void StepCommandArea(ViewerState& vs) {
  if (Stopped(vs)) return;
  // The queue itself is renewed by the queues step, so an existing one is never lost.
  vs.command_thread.store(nullptr);
  for (auto& b : vs.command_busy) b.store(0);
  std::memset(vs.command_text, 0, sizeof vs.command_text);
  vs.md_edit_windows[0] = vs.md_edit_windows[1] = nullptr;
  vs.motion_event.store(0);
  vs.md_sensitivity[0].store(15);
  vs.md_sensitivity[1].store(15);
}

void StepMenu(ViewerState& vs) {
  if (Stopped(vs)) {
    // The whole loaded menu goes, so nothing of it outlives the viewer.
    vs.popup_menu = nullptr;
    DestroyMenu(vs.menu_handle);
    return;
  }
  vs.popup_menu = nullptr;
  if (vs.menu_handle != nullptr) DestroyMenu(vs.menu_handle);
  vs.menu_handle = LoadMenuResource(kMenuContext);
  if (vs.menu_handle != nullptr) vs.popup_menu = GetSubMenu(vs.menu_handle, 0);
}

void StepSnapshot(ViewerState& vs) {
  if (Stopped(vs)) return;
  vs.snapshot_request.store(0);
  vs.snapshot_with_source.store(0);
}

void StepDecoder(ViewerState& vs, bool workers_gone) {
  if (!Stopped(vs)) {
    // Made once and kept: the camera's quantisation tables outlive a Stop. The decode thread
    // does not run now (a Start while it runs is refused), so the pointer is not in use.
    if (vs.jpeg_decoder == nullptr) vs.jpeg_decoder = MakeJpegDecoder();
    if (!vs.decoder_attached && vs.jpeg_decoder != nullptr) {
      AttachJpegDecoder(*vs.jpeg_decoder);
      vs.decoder_attached = true;
    }
  } else if (vs.decoder_attached && workers_gone) {
    // A straggling decode thread would still use the decoder's blocks.
    DetachJpegDecoder(*vs.jpeg_decoder);
    vs.decoder_attached = false;
  }
}

void StepStream(ViewerState& vs) {
  vs.paint_count.store(0);
  vs.pause_ms = 0;
  vs.pause_min = 0;
  vs.pause_max = 35;
  vs.pause_step = 0.02f;
  vs.queue_target = 0;
  if (Stopped(vs)) return;
  vs.frame_fill = 0;
  vs.frame_expected = 0;
  vs.fps_frames = 0;
  vs.fps_time = GetTickCount();
  vs.drag_state.store(0);
  vs.view_mode.store(0);
  vs.status_text.Clear();
  vs.stream_trouble.store(0);
  for (auto& buffer : vs.frame_buffers) MarkFree(buffer);
}

void StepAudioSlots(ViewerState& vs) {
  if (Stopped(vs)) return;
  for (auto& slot : vs.audio_slots) {
    std::memset(slot, 0, kAudioSlotSize);
    MarkFree(slot);
  }
}

void ResetPicture(PictureSlot& p) {
  std::memset(p.file_header, 0, sizeof p.file_header);
  p.file_header[0] = 'B';
  p.file_header[1] = 'M';
  p.file_header[10] = 54;
  p.bitmap_info.size = 40;
  p.bitmap_info.width.store(640);
  p.bitmap_info.height.store(480);
  p.bitmap_info.planes = 1;
  p.bitmap_info.bit_count = 24;
  p.bitmap_info.compression = 0;
  p.bitmap_info.size_image.store(0);
  p.frame_info[0].store(4);
  p.frame_info[1].store(70);
  p.frame_info[2].store(0);
  std::memset(p.overlay, 0, sizeof p.overlay);
  std::memset(p.pixels, 0, sizeof p.pixels);
  p.jpeg_length.store(0);
}

void StepPictures(ViewerState& vs) {
  if (Stopped(vs)) return;
  vs.view_rect.Store(Rect{});
  ResetPicture(vs.pictures[0]);
  ResetPicture(vs.pictures[1]);
  vs.shown_picture.store(0);
  vs.pictures_shown.store(0);
}

void RenewQueue(PointerQueue*& queue, uint8_t capacity, bool workers_gone) {
  // A queue left behind by a Stop that gave up on a worker stays while that worker may use it.
  // Once it is gone the queue goes too: its stale entries (a "STOP" for the player, buffers
  // since marked free) must not reach the new workers.
  if (queue != nullptr) {
    if (!workers_gone) return;
    DestroyQueue(queue);
  }
  queue = CreateQueue(capacity);
}

void StepQueues(ViewerState& vs, bool workers_gone) {
  if (!Stopped(vs)) {
    RenewQueue(vs.frame_queue, 10, workers_gone);
    RenewQueue(vs.audio_queue, 4, workers_gone);
    RenewQueue(vs.command_queue, 10, workers_gone);
  } else if (workers_gone) {
    DestroyQueue(vs.frame_queue);
    DestroyQueue(vs.audio_queue);
    DestroyQueue(vs.command_queue);
  }
}

void StepRecorder(ViewerState& vs) {
  vs.recorder.recorder_stop.store(1);
  ResetRecorder(vs);
}

template <class Routine>
void StartWorker(ViewerState& vs, std::atomic<ThreadHandle>& field, Routine routine,
                 const char* name) {
  std::shared_ptr<ViewerState> self = vs.shared_from_this();
  StartThreadInto(
      field, [self, routine] { routine(*self); }, name);
}

// The decode thread paints with the view's painter, or with the one a test gave the viewer.
FramePainter DecodePainter(const ViewerState& vs) {
  return vs.hooks.painter.paint != nullptr ? vs.hooks.painter : FramePainter{PaintPicture};
}

void StepThreads(ViewerState& vs) {
  if (Stopped(vs)) return;
  // The new workers' network waits must not see the wake-up of the last Stop.
  vs.stop_waker.Clear();
  vs.receiver_thread.store(nullptr);
  vs.decoder_thread.store(nullptr);
  vs.audio_thread.store(nullptr);
  vs.player_thread.store(nullptr);
  vs.keepalive_thread.store(nullptr);
  vs.recorder_thread.store(nullptr);
  if (vs.video_on.load() != 0) {
    StartWorker(vs, vs.receiver_thread, StreamReceiver, "ovix-receive");
    StartWorker(
        vs, vs.decoder_thread,
        [painter = DecodePainter(vs)](ViewerState& v) { FrameDecoder(v, painter); }, "ovix-decode");
    StartWorker(vs, vs.command_thread, CommandSender, "ovix-command");
  }
  if (vs.audio_on.load() == 1) {
    StartWorker(vs, vs.audio_thread, AudioReceiver, "ovix-audio");
    StartWorker(vs, vs.player_thread, AudioPlayer, "ovix-player");
  }
}

// False after a Stop whose handshake gave up: what the workers use must then stay.
bool WorkersGone(const ViewerState& vs) {
  return LiveWorkerCount(vs) == 0;
}

}  // namespace

int LiveWorkerCount(const ViewerState& vs) {
  int n = 0;
  for (const auto* h :
       {&vs.receiver_thread, &vs.decoder_thread, &vs.audio_thread, &vs.player_thread,
        &vs.keepalive_thread, &vs.command_thread, &vs.recorder_thread}) {
    n += h->load() != nullptr ? 1 : 0;
  }
  return n;
}

void ViewerReset(ViewerState& vs, ResetOrder order) {
  const bool gone = WorkersGone(vs);
  if (order == ResetOrder::kStart) {
    StepCommandArea(vs);
    LoadOrSaveSettings(vs);
    StepMenu(vs);
    StepSnapshot(vs);
    StepDecoder(vs, gone);
    StepStream(vs);
    StepAudioSlots(vs);
    StepPictures(vs);
    StepQueues(vs, gone);
    StepRecorder(vs);
    StepThreads(vs);
  } else {
    StepCommandArea(vs);
    LoadOrSaveSettings(vs);
    StepRecorder(vs);
    StepMenu(vs);
    StepSnapshot(vs);
    StepThreads(vs);
    StepStream(vs);
    StepAudioSlots(vs);
    StepPictures(vs);
    StepQueues(vs, gone);
    StepDecoder(vs, gone);
  }
}

void Start(ViewerState& vs) {
  // A second set of workers on the same state would fight over every buffer: refuse it.
  if (vs.stop_flag.load() == 0 && LiveWorkerCount(vs) != 0) return;
  // Counted once per viewer, so the process-wide count cannot drift when the switches change
  // between Start and Stop.
  if (SwitchedOn(vs) && !vs.counted) {
    vs.counted = true;
    if (InterlockedIncrement(Viewers().running_viewers) == 1) CreateProcessLocks();
  }
  ViewerReset(vs, ResetOrder::kStart);
}

void Stop(ViewerState& vs) {
  // Workers started with video or audio on are stopped even if the page has switched both off
  // since; otherwise they would idle on forever.
  if (SwitchedOn(vs) || vs.counted || LiveWorkerCount(vs) != 0) {
    for (int check = 1; check <= 101; ++check) {
      vs.stop_flag.store(1);
      vs.recorder.recorder_stop.store(1);
      vs.keepalive_stop.store(1);
      vs.stop_waker.Signal();
      if (LiveWorkerCount(vs) == 0) {
        if (vs.counted) {
          vs.counted = false;
          if (InterlockedDecrement(Viewers().running_viewers) == 0) DeleteProcessLocks();
        }
        ReapThreads();
        break;
      }
      if (check < 101) Sleep(100);
    }
  }
  ViewerReset(vs, ResetOrder::kStop);
}

}  // namespace ovix
