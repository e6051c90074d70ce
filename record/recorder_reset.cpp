#include "record/recorder_reset.h"

#include <cstdio>

#include "record/avi_sink.h"

namespace ovix {

void ResetRecorder(ViewerState& vs) {
  vs.recorder_stop.store(1);
  if (vs.stop_flag.load() != 0) return;
  vs.recorder_frames = 0;
  vs.recorder_video_index.store(0);
  vs.recorder_frames_owed.store(0);
  vs.recording_state.store(2);
  vs.record_rate.store(1);
  char id[17];
  vs.camera_id.Read(id, sizeof id);
  std::snprintf(vs.recorder_path, sizeof vs.recorder_path, "c:\\tmp\\webcam\\a%s.avi", id);
  vs.recorder_width.store(320);
  vs.recorder_height.store(240);
  vs.avi_sink = &PlatformAviSink();
}

}  // namespace ovix
