/*
 * Copies one control's shared viewer state into a plain CameraFacts value, field by field, and
 * adds the host's mute setting, the platform tick and the local time of day. The status layer then
 * works on that copy alone. Nothing in the state is written.
 */
#include "apps/view/camera_facts.h"

#include "platform/sync.h"
#include "platform/wall_clock.h"

namespace ovix {

CameraFacts ReadCameraFacts(const COvix& control) {
  const ViewerState& vs = control.state();
  constexpr auto kRelaxed = std::memory_order_relaxed;
  CameraFacts f;
  // A stop flag of zero means the viewer runs. Sound counts as on only when audio_on is exactly 1,
  // while any nonzero video_on counts as on.
  f.running = vs.stop_flag.load() == 0;
  f.video_on = vs.video_on.load() != 0;
  f.audio_on = vs.audio_on.load() == 1;
  f.host = vs.host.Str();
  f.port = vs.port.load();
  f.link_phase = vs.link_phase.load(kRelaxed);
  f.link_attempts = vs.link_attempts.load(kRelaxed);
  f.link_early_breaks = vs.link_early_breaks.load(kRelaxed);
  f.link_down_tick = vs.link_down_tick.load(kRelaxed);
  f.link_retry_tick = vs.link_retry_tick.load(kRelaxed);
  f.stream_trouble = vs.stream_trouble.load();
  // The counts first: what they count was written before them.
  f.pictures_shown = vs.pictures_shown.load(std::memory_order_acquire);
  f.picture_tick = vs.picture_tick.load(kRelaxed);
  f.recorder_running = vs.recorder_thread.load() != nullptr;
  f.recording_state = vs.recorder.recording_state.load();
  f.recorder_start_tick = vs.recorder.recorder_start_tick.load(kRelaxed);
  f.recorder_file_bytes = vs.recorder.recorder_file_bytes.load(kRelaxed);
  f.view_mode = vs.view_mode.load();
  f.snapshot_pending = vs.snapshot_request.load() == 1;
  // Acquired like pictures_shown, so the result, file name and tick read after it belong to that
  // snapshot or a later one.
  f.snapshots_done = vs.snapshots_done.load(std::memory_order_acquire);
  f.snapshot_result = vs.snapshot_result.load(kRelaxed);
  f.snapshot_file = vs.snapshot_file.Str();
  f.snapshot_tick = vs.snapshot_tick.load(kRelaxed);
  f.sound_exchange = vs.audio_thread.load() != nullptr;
  f.sound_player = vs.player_thread.load() != nullptr;
  f.sound_muted = control.sound_muted();
  f.now = GetTickCount();
  f.wall_seconds = LocalSecondsOfDay();
  return f;
}

}  // namespace ovix
