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
// A frame must be complete this long after its first byte, or the stream counts as broken: a
// camera trickling a byte now and then never trips the silence rule. The same 16 s as the silence
// rule, since the viewer shows nothing new in either case; a whole buffer (133,120 bytes) needs
// only about 67 kbit/s to arrive in time.
constexpr uint32_t kFrameDeadlineMs = 16000;
// Streams that break soon after they opened (frames or none) are retried after a growing pause:
// the first after this long, each next one twice as long, up to kReconnectPauseMs. A stream that
// lasted kSteadyStreamMs makes the next retry immediate again.
constexpr uint32_t kFirstRetryPauseMs = 100;
constexpr uint32_t kSteadyStreamMs = kReconnectPauseMs;

// stream_trouble: why the streams break before their first frame (0 once a frame arrives).
enum StreamTrouble : uint8_t {
  kStreamTroubleNone = 0,
  kStreamClosedEarly = 1,  // the camera ended the stream before its first frame
  kStreamOutOfStep = 2,    // the first frame's header was wrong (marker, size)
  kStreamTooSlow = 3,      // silence, or a first frame that missed its deadline
  kStreamBadValues = 4,    // a control character in the credentials or access text: not sent
  kStreamInterrupted = 5,  // closed before its first frame, though the same request had frames
};
// The likely cause of a stream trouble in words for the user; nullptr for none.
const char* StreamTroubleHint(uint8_t trouble);

// link_phase: what the receiver is doing, for a container's status display.
enum LinkPhase : uint8_t {
  kLinkIdle = 0,        // not running, or video off
  kLinkConnecting = 1,  // a connection attempt is under way (link_attempts counts them)
  kLinkWaiting = 2,     // connected and the stream asked for; no frame on this connection yet
  kLinkStreaming = 3,   // frames came on this connection
  kLinkPausing = 4,     // the attempt failed or the stream broke early; next at link_retry_tick
};
// Besides the phase: link_down_tick is nonzero from a failed connection until the next one
// succeeds, and link_early_breaks counts the streams that broke before their first frame (as
// stream_trouble says) since the last frame.

// Worker: keeps the video stream connection, cuts the stream into the ten frame buffers and
// queues each complete frame on frame_queue. Every change of status_text is followed by a repaint
// request for video_window (a host without a window can poll status_text). Reconnects on any
// error, after kStreamSilenceMs of silence and when a frame misses kFrameDeadlineMs, closing the
// abandoned stream first. Waits sleep in the kernel until data, a deadline or Stop. Ends at
// stop_flag, closing the stream, and clears receiver_thread. Whether its silence clock runs shows
// in hooks.stream_silence_running.
void StreamReceiver(ViewerState& vs);

}  // namespace ovix
