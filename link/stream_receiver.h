#pragma once
#include "state/viewer_state.h"

namespace ovix {

// Status texts of the stream connection, shown while there is no picture.
inline constexpr const char kStatusConnecting[] = "Connect to Server ... ";
inline constexpr const char kStatusReceiving[] = "Receiving data...";
inline constexpr const char kStatusFailed[] = "Server Connected Failed ";

// The camera is considered gone after this long without readable data.
constexpr uint32_t kStreamSilenceMs = 16000;
// Pause after a failed connection attempt before the next one.
constexpr uint32_t kReconnectPauseMs = 3000;

// Worker: keeps the video stream connection, cuts the stream into the ten frame buffers and
// queues each complete frame on frame_queue. Every change of status_text is followed by a repaint
// request for video_window (a host without a window can poll status_text). Reconnects on any
// error and after kStreamSilenceMs of silence, closing the abandoned stream first. Ends at
// stop_flag, closing the stream, and clears receiver_thread.
void StreamReceiver(ViewerState& vs);

}  // namespace ovix
