#pragma once
// Helpers for tests of the camera link: a viewer aimed at a loopback camera, the link workers
// with a consumer standing in for the frame decoder, and loopback ports that refuse or ignore
// connection attempts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "state/viewer_state.h"
#include "tests/common/wait_for.h"

namespace ovix::test {

// A viewer as Start leaves it for the link workers: queues created, frame buffers free, command
// slots clear, video on, host 127.0.0.1 and the given port.
std::shared_ptr<ViewerState> NewLinkViewer(uint16_t port);
// Destroys the viewer's queues (after its workers are gone).
void DestroyLinkQueues(ViewerState& vs);

// A loopback port nothing listens on (bound once, then released).
uint16_t UnusedLoopbackPort();

// A loopback listener whose accept queue is full and never served: connection attempts to it
// get no answer, like a camera behind a dead route.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  // False when the system answered every attempt anyway (then the port is no black hole).
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // Connection attempts to the port now waiting for an answer, as the system's TCP table lists
  // them: a test waits for a caller to be connecting instead of sleeping.
  int Attempts() const;

 private:
  int listen_fd_ = -1;
  std::vector<int> clients_;
  uint16_t port_ = 0;
  bool ok_ = false;
};

// A loopback camera that accepts connections and keeps what arrives. When a connection's first
// request is complete it sends the script (if any) once, then stays silent with the connection
// open.
class ScriptedCamera {
 public:
  explicit ScriptedCamera(std::string script = {});
  ~ScriptedCamera();
  uint16_t port() const { return port_; }
  // Everything received, all connections together in arrival order.
  std::string Received() const;
  int Accepted() const { return accepted_.load(); }

 private:
  void Run();
  const std::string script_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  mutable std::mutex mu_;
  std::string received_;
  std::thread thread_;
};

struct ReceivedFrame {
  uint16_t stream_number = 0;  // payload byte 248
  uint32_t sequence = 0;       // header bytes 30..33: the camera's frame number on its stream
  uint32_t payload = 0;
  bool whole_picture = false;  // payload begins with SOI and ends with EOI
};

// Runs the link workers on a viewer, with a consumer in place of the frame decoder that records
// every frame, copies the stream number as the decoder does and gives the buffer back.
class LinkRig {
 public:
  explicit LinkRig(std::shared_ptr<ViewerState> vs);
  ~LinkRig();

  void StartReceiver();
  void StartSender();
  // While held, the consumer takes no frames, so the receiver runs out of free buffers.
  void HoldFrames(bool hold) { hold_.store(hold); }

  // Sets stop_flag and waits up to 15 s for the workers to clear their handles; true when they
  // all did. Then stops the consumer and destroys the queues.
  bool Stop();

  ViewerState& vs() { return *vs_; }
  std::vector<ReceivedFrame> Frames() const;
  size_t FrameCount() const;
  // Polls pred every millisecond; false after timeout_ms.
  bool WaitFrames(size_t n, int timeout_ms) {
    return WaitFor([&] { return FrameCount() >= n; }, timeout_ms);
  }

 private:
  void Consume();

  std::shared_ptr<ViewerState> vs_;
  std::atomic<bool> hold_{false};
  std::atomic<bool> consumer_stop_{false};
  std::thread consumer_;
  mutable std::mutex mu_;
  std::vector<ReceivedFrame> frames_;
  bool stopped_ = false;
};

// Records the changes of status_text as a host polling it sees them (a text that lasts less than
// the 200 us poll may be missed).
class StatusWatcher {
 public:
  explicit StatusWatcher(ViewerState& vs);
  ~StatusWatcher();
  std::vector<std::string> Seen() const;
  // True once the texts in want have been seen in this order (others may lie between).
  bool SawInOrder(const std::vector<std::string>& want) const;

 private:
  ViewerState& vs_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

}  // namespace ovix::test
