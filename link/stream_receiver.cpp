#include "link/stream_receiver.h"

#include <cstring>

#include "link/camera_connection.h"
#include "link/command_sender.h"
#include "link/frame_assembler.h"
#include "link/request_texts.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"
#include "state/worker_wait.h"

namespace ovix {

namespace {

enum ConnectionState : int {
  kConnect = 0,
  kRequest = 1,
  kWaitFirst = 2,
  kReceiving = 3,
  kBroken = 1000,
};

constexpr uint32_t kVideoOffPauseMs = 100;
constexpr uint32_t kBuffersBusyPauseMs = 20;
constexpr uint32_t kOutOfStepPauseMs = 10;
// The silence and frame deadlines are kept on the tick counter, which need not run with the
// kernel's clock (tests move it forward), so one wait sleeps at most this long.
constexpr uint32_t kWaitSliceMs = 500;

// Sleeps up to ms, returning as soon as the viewer is being stopped. Sleeps in the kernel on the
// stop wake-up; the slices also notice a stop flag set without it.
void PauseUnlessStopped(const ViewerState& vs, uint32_t ms) {
  const uint32_t start = GetTickCount();
  for (uint32_t waited = 0; waited < ms && !Stopped(vs); waited = GetTickCount() - start) {
    const uint32_t left = ms - waited;
    WaitWoken(vs.stop_waker, left < kWaitSliceMs ? left : kWaitSliceMs);
  }
}

uint32_t RetryPauseMs(uint32_t quick_breaks) {
  uint32_t pause = kFirstRetryPauseMs;
  for (uint32_t i = 1; i < quick_breaks && pause < kReconnectPauseMs; ++i) pause *= 2;
  return pause < kReconnectPauseMs ? pause : kReconnectPauseMs;
}

struct Receiver {
  ViewerState& vs;
  Socket socket = kInvalidSocket;
  int state = kConnect;
  int buffer = -1;  // index of the buffer being filled
  bool silence_running = false;
  uint32_t silence_start = 0;
  uint32_t frame_start = 0;  // tick of the first byte of the frame being filled
  bool stream_opened = false;
  bool frame_on_connection = false;
  uint32_t opened_at = 0;                // tick of the current connection's success
  uint32_t quick_breaks = 0;             // streams in a row that broke before kSteadyStreamMs
  uint8_t trouble = kStreamClosedEarly;  // why the current stream is being abandoned
  // The stream request of the current connection, and the last one the camera sent frames for.
  char request[512] = {};
  char accepted_request[512] = {};

  void ShowStatus(const char* text, bool overwrite) {
    if (overwrite) {
      vs.status_text.Overwrite(text);
    } else {
      vs.status_text.Assign(text);
    }
    const Rect r = vs.view_rect.Load();
    InvalidateRect(vs.video_window, &r, true);
  }

  void SetSilence(bool running) {
    silence_running = running;
    vs.hooks.stream_silence_running.store(running);
  }

  // A pause before the next attempt: when it ends. unreachable: the connection failed, and the
  // camera counts as unreachable from the first such failure (a nonzero tick) until one succeeds.
  void NotePause(uint32_t pause_ms, bool unreachable) {
    const uint32_t now = GetTickCount();
    if (unreachable && vs.link_down_tick.load(std::memory_order_relaxed) == 0) {
      vs.link_down_tick.store(now | 1, std::memory_order_relaxed);
    }
    vs.link_retry_tick.store(now + pause_ms, std::memory_order_relaxed);
    vs.link_phase.store(kLinkPausing, std::memory_order_relaxed);
  }

  void CloseConnection() {
    if (socket != kInvalidSocket) CloseSocket(socket);
    socket = kInvalidSocket;
  }

  void Connect() {
    ShowStatus(kStatusConnecting, false);
    stream_opened = false;
    frame_on_connection = false;
    vs.link_attempts.fetch_add(1, std::memory_order_relaxed);
    vs.link_phase.store(kLinkConnecting, std::memory_order_relaxed);
    if (ConnectCamera(vs, &socket) == kLinkConnected) {
      ShowStatus(kStatusReceiving, false);
      vs.link_down_tick.store(0, std::memory_order_relaxed);
      vs.link_phase.store(kLinkWaiting, std::memory_order_relaxed);
      stream_opened = true;
      opened_at = GetTickCount();
      state = kRequest;
    } else {
      ShowStatus(kStatusFailed, true);
      NotePause(kReconnectPauseMs, true);
      // Ends early when the viewer stops, so Stop is not held.
      PauseUnlessStopped(vs, kReconnectPauseMs);
      state = kBroken;
    }
  }

  void SendRequest() {
    char authorization[decltype(vs.authorization)::kSize];
    char account[decltype(vs.account)::kSize];
    char password[decltype(vs.password)::kSize];
    char cookie[decltype(vs.cookie)::kSize];
    vs.authorization.Read(authorization, sizeof authorization);
    vs.account.Read(account, sizeof account);
    vs.password.Read(password, sizeof password);
    vs.cookie.Read(cookie, sizeof cookie);
    const size_t length =
        FormatStreamRequest(request, sizeof request, authorization, account, password, cookie);
    if (length == 0) {
      Break(kStreamBadValues);  // refused for a control character: nothing is sent
    } else if (SendAll(request, socket, static_cast<uint32_t>(length)) == kLinkSent) {
      state = kWaitFirst;
    } else {
      Break(kStreamClosedEarly);
    }
  }

  void Break(uint8_t why) {
    trouble = why;
    state = kBroken;
  }

  // False when the read failed and the stream is broken. Sleeps in the kernel until data, the
  // next deadline or Stop.
  bool Read(uint8_t* frame) {
    const uint32_t now = GetTickCount();
    if (!silence_running) {
      SetSilence(true);
      silence_start = now;
    }
    const uint32_t silent = now - silence_start;
    const uint32_t in_frame = now - frame_start;
    if (silent > kStreamSilenceMs || (vs.frame_fill > 0 && in_frame > kFrameDeadlineMs)) {
      SetSilence(false);
      Break(kStreamTooSlow);
      return true;
    }
    // Inside a frame the rest mostly came with its header: it is taken without a wait first.
    if (vs.frame_fill > 0 && vs.video_on.load() != 0) {
      const uint32_t want = FrameReadSize(vs.frame_fill, vs.frame_expected);
      if (want == 0) return false;
      const int n = ReceiveNow(socket, frame + vs.frame_fill, want);
      if (n != kNothingYet) {
        SetSilence(false);
        if (n <= 0) return false;
        vs.frame_fill += static_cast<uint32_t>(n);
        state = kReceiving;
        return true;
      }
    }
    uint32_t wait_ms = kStreamSilenceMs + 1 - silent;
    if (vs.frame_fill > 0 && kFrameDeadlineMs + 1 - in_frame < wait_ms) {
      wait_ms = kFrameDeadlineMs + 1 - in_frame;
    }
    if (wait_ms > kWaitSliceMs) wait_ms = kWaitSliceMs;
    const int ready = WaitReadableOrWoken(socket, &vs.stop_waker, wait_ms * 1000);
    if (ready == 0 || ready == kWoken) return true;  // the next pass looks at the time and Stop
    SetSilence(false);
    if (ready < 0) {
      Break(kStreamClosedEarly);
      return true;
    }
    // Switched off while waiting: the bytes stay unread until video is on again.
    if (vs.video_on.load() == 0) return true;
    const uint32_t want = FrameReadSize(vs.frame_fill, vs.frame_expected);
    if (want == 0) return false;
    const int n = Receive(socket, frame + vs.frame_fill, want);
    if (n <= 0) return false;
    if (vs.frame_fill == 0) frame_start = GetTickCount();
    vs.frame_fill += static_cast<uint32_t>(n);
    state = kReceiving;
    return true;
  }

  // Why the current stream broke before its first frame, as the user is told. A camera that
  // closes the stream at once most often refused the account; but when it sent frames for this
  // very request (same credentials and access text) before, the account is not the cause: the
  // camera is restarting or busy.
  uint8_t TroubleBeforeFirstFrame() const {
    if (trouble == kStreamClosedEarly && accepted_request[0] != '\0' &&
        std::strcmp(request, accepted_request) == 0) {
      return kStreamInterrupted;
    }
    return trouble;
  }

  // Drops the connection and the partly filled buffer; the camera is told to end the stream.
  // A stream that breaks soon after it opened is retried after a growing pause, so a camera
  // that refuses the credentials, sends no usable frame or ends every stream after a frame or
  // two is not flooded with connections.
  void BreakStream() {
    CloseConnection();
    if (buffer >= 0) MarkFree(vs.frame_buffers[buffer]);
    vs.frame_fill = 0;
    vs.frame_expected = 0;
    state = kConnect;
    if (stream_opened) {
      CloseStream(vs);
      stream_opened = false;
      if (!frame_on_connection && !Stopped(vs)) {
        vs.stream_trouble.store(TroubleBeforeFirstFrame());
        vs.link_early_breaks.fetch_add(1, std::memory_order_relaxed);
      }
      if (GetTickCount() - opened_at >= kSteadyStreamMs) {
        quick_breaks = 0;
      } else if (!Stopped(vs)) {
        const uint32_t pause = RetryPauseMs(++quick_breaks);
        NotePause(pause, false);
        PauseUnlessStopped(vs, pause);
      }
    }
    request[0] = '\0';
    trouble = kStreamClosedEarly;
  }

  void Assemble(uint8_t* frame) {
    switch (FrameAfterRead(frame, vs.frame_fill, vs.frame_expected)) {
      case FrameStep::kNeedMore:
        return;
      case FrameStep::kComplete:
        // A header that itself begins with "FREE" would read as a free buffer and be refilled
        // while queued: such a frame is dropped and its buffer reused. A refused push (no
        // queue) gives the buffer back too, so no buffer is ever lost.
        if (IsFree(frame) || QueuePush(vs.frame_queue, frame) != kQueueOk) MarkFree(frame);
        vs.frame_fill = 0;
        vs.frame_expected = 0;
        if (!frame_on_connection) std::memcpy(accepted_request, request, sizeof request);
        frame_on_connection = true;
        vs.link_attempts.store(0, std::memory_order_relaxed);
        vs.link_early_breaks.store(0, std::memory_order_relaxed);
        vs.link_phase.store(kLinkStreaming, std::memory_order_relaxed);
        vs.stream_trouble.store(kStreamTroubleNone);
        return;
      case FrameStep::kBadMarker:
        Sleep(kOutOfStepPauseMs);
        Break(kStreamOutOfStep);
        return;
      case FrameStep::kOversize:
        // The payload cannot be held: nothing is written past the header, the stream restarts.
        Break(kStreamOutOfStep);
        return;
    }
  }

  void Run() {
    vs.link_attempts.store(0, std::memory_order_relaxed);
    vs.link_early_breaks.store(0, std::memory_order_relaxed);
    vs.link_down_tick.store(0, std::memory_order_relaxed);
    while (vs.stop_flag.load() == 0) {
      if (vs.video_on.load() == 0) {
        vs.link_phase.store(kLinkIdle, std::memory_order_relaxed);
        PauseUnlessStopped(vs, kVideoOffPauseMs);
        continue;
      }
      if (vs.frame_fill == 0) {
        buffer = FirstFreeBuffer(vs.frame_buffers);
        if (buffer < 0) {
          Sleep(kBuffersBusyPauseMs);
          continue;
        }
      }
      uint8_t* frame = vs.frame_buffers[buffer];
      bool read_ok = true;
      switch (state) {
        case kConnect:
          Connect();
          break;
        case kRequest:
          SendRequest();
          break;
        case kWaitFirst:
        case kReceiving:
          read_ok = Read(frame);
          break;
        default:
          break;
      }
      if (!read_ok || state == kBroken) {
        BreakStream();
        continue;
      }
      if (state == kReceiving) Assemble(frame);
    }
    CloseConnection();
    if (stream_opened) CloseStream(vs);
    vs.link_phase.store(kLinkIdle, std::memory_order_relaxed);
  }
};

}  // namespace

const char* StreamTroubleHint(uint8_t trouble) {
  switch (trouble) {
    case kStreamClosedEarly:
      return "the camera closed the video stream before its first picture: check the account "
             "and password (Acc and Pwd, or Auth, in the page address)";
    case kStreamOutOfStep:
      return "the camera's video stream does not have the expected frame format";
    case kStreamTooSlow:
      return "the camera sent no complete picture in time: it is silent or far too slow";
    case kStreamBadValues:
      return "the account, password, credential or access text holds a line break or another "
             "control character, so the video request is not sent";
    case kStreamInterrupted:
      return "the camera closed the video stream before its first picture, though it took the "
             "same account before: it is probably restarting or busy";
    default:
      return nullptr;
  }
}

void StreamReceiver(ViewerState& vs) {
  Receiver{vs}.Run();
  CloseThreadHandle(vs.receiver_thread);
}

}  // namespace ovix
