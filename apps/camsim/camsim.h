#pragma once
// The simulated camera: the TCP request service (video stream, stream close, motor, target
// luminance and motion commands) and the UDP audio service, on loopback. Tests start it
// in-process with port 0 and read back what it received; ovix-camsim wraps it as a program.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovix {

struct CamsimOptions {
  // Listening address. Only 127.0.0.0/8 is accepted unless allow_non_loopback is set.
  std::string bind_address = "127.0.0.1";
  bool allow_non_loopback = false;
  uint16_t port = 0;  // 0: the system picks one; see Camsim::port()

  // Picture.
  int width = 640;
  int height = 480;
  int layout = 420;  // 420 or 422
  int fps = 25;
  int quality = 75;  // lowered per frame when a picture would not fit a receive buffer
  uint8_t picture_format = 1;
  // The look of the picture: 0 the usual one; others tint it and shift its bands, so that the
  // pictures of several simulated cameras side by side tell apart.
  int scene = 0;
  int motion_every_ms = 5000;  // a motion-marked frame this often per stream; 0: never
  int min_frame_bytes = 1024;  // small pictures are padded (COM segment) up to this frame size

  // Credentials. Empty: not checked. See CredentialsAccepted in request.h for the rules.
  std::string account;
  std::string password;
  std::string auth;
  std::string cookie;

  std::string log_path;  // every request, escaped, one per line; empty: no file
  // Default and initial target luminance, 0..255; the scene brightens or darkens by the target
  // minus the default.
  int target_y = 80;

  // Faults, counted in frames per stream. "after" counts: -1 off; "at" frame numbers
  // (1-based): 0 off.
  int stall_after = -1;
  int stall_ms = 0;
  int drop_after = -1;
  int bad_marker_at = 0;
  int oversize_at = 0;
  int trickle_bytes = 0;  // > 0: frames go out in writes of at most this many bytes
  int trickle_pause_ms = 1;
  int fault_streams = 0;  // faults apply to the first N streams only; 0: to every stream

  // Audio. audio_port -1: no audio service; 0: the system picks one.
  int audio_port = -1;
  std::string audio_wav;        // 16-bit mono 11025 Hz WAV played in a loop; empty: tone sweep
  int audio_stop_after = -1;    // per client: answer "STOP" once this many answers went out
  int audio_silent_after = -1;  // per client: stop answering after this many answers

  int request_timeout_ms = 3000;  // a connection that sends no complete request is closed

  // Measuring players: each frame's number drawn into its picture (frame_stamp.h), and a line
  // "stream number seconds" per frame sent in full, the time on the system's monotonic clock.
  bool stamp = false;
  std::string send_log_path;
  // A burst: burst_fps frames per second from burst_at_ms after the start, for burst_ms.
  int burst_fps = 0;
  int burst_at_ms = 0;
  int burst_ms = 0;
};

struct CamsimStream {
  uint16_t number = 0;
  uint64_t frames_sent = 0;  // counted once a frame is written in full
  bool open = true;
  std::string end_reason;  // "closed by request", "peer closed", "drop", "send failed", "stopped"
};

struct CamsimRegion {
  bool present = false;
  uint8_t colour = 0;
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct CamsimStatus {
  std::vector<std::string> requests;        // TCP requests, exact bytes, in arrival order
  std::vector<std::string> audio_requests;  // UDP datagrams, exact bytes
  std::vector<CamsimStream> streams;        // every stream, in opening order
  std::vector<int> closes;                  // numbers named by stream close requests
  std::vector<std::string> motor_commands;  // "up", "down", "left", "right", "center", "cruise"
  uint64_t connections = 0;
  uint64_t rejected = 0;        // requests refused for their credentials
  uint64_t frames_sent = 0;     // over all streams, counted once written in full
  uint64_t trickled_bytes = 0;  // bytes sent in slow pieces (the trickle fault)
  uint64_t audio_answers = 0;   // 1032-byte answers; audio counters rise before the answer leaves
  uint64_t audio_stops = 0;     // "STOP" answers
  uint64_t audio_unanswered = 0;
  int target_y = 0;
  int target_y_default = 0;
  int pan = 0;
  int tilt = 0;
  bool cruise = false;
  std::array<CamsimRegion, 4> regions{};
  std::array<int, 2> sensitivity{};
};

class Camsim {
 public:
  Camsim();
  ~Camsim();  // stops
  Camsim(const Camsim&) = delete;
  Camsim& operator=(const Camsim&) = delete;

  // Binds and starts serving. False (with a reason in *error) when an option is invalid or a
  // socket cannot be bound; nothing is left running then.
  bool Start(const CamsimOptions& options, std::string* error = nullptr);
  // Closes the listening sockets and every connection, wakes every wait and joins every thread.
  // Safe to call twice.
  void Stop();
  bool running() const;

  uint16_t port() const;
  uint16_t audio_port() const;  // 0 without audio service

  CamsimStatus Status() const;
  std::vector<std::string> RequestLog() const;
  std::vector<std::string> AudioRequestLog() const;
  std::vector<int> StreamCloses() const;
  uint64_t FramesSent() const;

  // Waits until pred(Status()) holds, re-testing at every change; false after timeout_ms.
  bool WaitUntil(const std::function<bool(const CamsimStatus&)>& pred, int timeout_ms) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovix
