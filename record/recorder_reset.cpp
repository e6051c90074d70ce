/*
 * Stops any recording and, unless the viewer is stopping, restores the recorder's counters, rate,
 * size, file path and sink.
 */
#include "record/recorder_reset.h"

#include <cstdio>

#include "record/avi_sink.h"

namespace ovix {

void ResetRecorder(ViewerState& vs) {
  RecorderState& rec = vs.recorder;
  rec.recorder_stop.store(1);
  // On Stop only the flag is set.
  if (vs.stop_flag.load() != 0) return;
  rec.recorder_frames = 0;
  rec.recorder_video_index.store(0);
  rec.recorder_frames_owed.store(0);
  rec.recording_state.store(2);
  rec.record_rate.store(1);
  char id[17];
  vs.camera_id.Read(id, sizeof id);
  std::snprintf(rec.recorder_path, sizeof rec.recorder_path, "c:\\tmp\\webcam\\a%s.avi", id);
  rec.recorder_width.store(320);
  rec.recorder_height.store(240);
  rec.avi_sink = &PlatformAviSink();
}

}  // namespace ovix
