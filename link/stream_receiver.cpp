#include "link/stream_receiver.h"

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
constexpr uint32_t kReadableWaitUs = 200;

struct Receiver {
  ViewerState& vs;
  Socket socket = kInvalidSocket;
  int state = kConnect;
  int buffer = -1;  // index of the buffer being filled
  bool silence_running = false;
  uint32_t silence_start = 0;
  bool stream_opened = false;

  void ShowStatus(const char* text, bool overwrite) {
    if (overwrite) {
      vs.status_text.Overwrite(text);
    } else {
      vs.status_text.Assign(text);
    }
    const Rect r = vs.view_rect.Load();
    InvalidateRect(vs.video_window, &r, true);
  }

  void CloseConnection() {
    if (socket != kInvalidSocket) CloseSocket(socket);
    socket = kInvalidSocket;
  }

  void Connect() {
    ShowStatus(kStatusConnecting, false);
    stream_opened = false;
    if (ConnectCamera(vs, &socket) == kLinkConnected) {
      ShowStatus(kStatusReceiving, false);
      stream_opened = true;
      state = kRequest;
    } else {
      ShowStatus(kStatusFailed, true);
      // Ends early when the viewer stops, so Stop is not held.
      SleepUnlessStopped(vs, kReconnectPauseMs);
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
    char request[512];
    const size_t length =
        FormatStreamRequest(request, sizeof request, authorization, account, password, cookie);
    state =
        SendAll(request, socket, static_cast<uint32_t>(length)) == kLinkSent ? kWaitFirst : kBroken;
  }

  // False when the read failed and the stream is broken.
  bool Read(uint8_t* frame) {
    const int ready = WaitReadable(socket, kReadableWaitUs);
    if (ready < 0) {
      silence_running = false;
      state = kBroken;
      return true;
    }
    if (ready == 0) {
      const uint32_t now = GetTickCount();
      if (!silence_running) {
        silence_running = true;
        silence_start = now;
      } else if (now - silence_start > kStreamSilenceMs) {
        silence_running = false;
        state = kBroken;
      }
      return true;
    }
    silence_running = false;
    const uint32_t want = FrameReadSize(vs.frame_fill, vs.frame_expected);
    if (want == 0) return false;
    const int n = Receive(socket, frame + vs.frame_fill, want);
    if (n <= 0) return false;
    vs.frame_fill += static_cast<uint32_t>(n);
    state = kReceiving;
    return true;
  }

  // Drops the connection and the partly filled buffer; the camera is told to end the stream.
  void BreakStream() {
    CloseConnection();
    if (buffer >= 0) MarkFree(vs.frame_buffers[buffer]);
    vs.frame_fill = 0;
    vs.frame_expected = 0;
    state = kConnect;
    if (stream_opened) {
      CloseStream(vs);
      stream_opened = false;
    }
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
        return;
      case FrameStep::kBadMarker:
        Sleep(kOutOfStepPauseMs);
        state = kBroken;
        return;
      case FrameStep::kOversize:
        // The payload cannot be held: nothing is written past the header, the stream restarts.
        state = kBroken;
        return;
    }
  }

  void Run() {
    while (vs.stop_flag.load() == 0) {
      if (vs.video_on.load() == 0) {
        Sleep(kVideoOffPauseMs);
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
  }
};

}  // namespace

void StreamReceiver(ViewerState& vs) {
  Receiver{vs}.Run();
  CloseThreadHandle(vs.receiver_thread);
}

}  // namespace ovix
