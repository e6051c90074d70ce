/*
 * Implements the link test helpers on loopback TCP. ListenLoopback binds a listener on a
 * system-chosen port, and UnusedLoopbackPort, SilentListener and ScriptedCamera build on it.
 * SilentListener fills its accept queue so later connects hang; ScriptedCamera serves connections
 * from its own poll thread until a byte on its wake pipe stops it. LinkRig runs the link workers
 * on a shared ViewerState while its consumer thread drains frame_queue and gives buffers back;
 * Stop ends the workers before the consumer and destroys the queues only when they ended.
 * StatusWatcher samples status_text on a thread of its own.
 */
#include "tests/common/link_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "link/command_sender.h"
#include "link/stream_receiver.h"
#include "media/byte_order.h"
#include "state/free_mark.h"
#include "state/pointer_queue.h"

namespace ovix::test {

namespace {

int ListenLoopback(int backlog, uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(sa.sin_port);
  return fd;
}

// Starts a connection to 127.0.0.1:port and waits up to timeout_ms for it to be answered.
bool ConnectAnswered(int fd, uint16_t port, int timeout_ms) {
  // Non-blocking, so connect returns at once and the wait is bounded by poll alone.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (errno != EINPROGRESS) return true;  // refused counts as answered
  pollfd p{fd, POLLOUT, 0};
  // Writable before the timeout means the handshake finished or failed; a zero return means no
  // answer came within timeout_ms.
  return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

std::shared_ptr<ViewerState> NewLinkViewer(uint16_t port) {
  auto vs = std::make_shared<ViewerState>();
  vs->host.Assign("127.0.0.1");
  vs->port.store(port);
  vs->video_on.store(1);
  vs->frame_queue = CreateQueue(10);
  vs->command_queue = CreateQueue(10);
  // Every frame buffer starts free, so the receiver can fill all of them.
  for (auto& buffer : vs->frame_buffers) MarkFree(buffer);
  return vs;
}

void DestroyLinkQueues(ViewerState& vs) {
  DestroyQueue(vs.frame_queue);
  DestroyQueue(vs.audio_queue);
  DestroyQueue(vs.command_queue);
}

// Returns 0 when no listener could be made; the port is released again before this returns.
uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  const int fd = ListenLoopback(1, &port);
  if (fd >= 0) close(fd);
  return port;
}

SilentListener::SilentListener() {
  listen_fd_ = ListenLoopback(0, &port_);
  if (listen_fd_ < 0) return;
  // The queue holds one finished handshake; attempts beyond it are dropped unanswered.
  for (int i = 0; i < 8 && !ok_; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    clients_.push_back(fd);
    // Each probe waits up to 300 ms, so the constructor takes up to 2.4 s when all eight are
    // answered; ok_ turns true at the first unanswered probe.
    ok_ = !ConnectAnswered(fd, port_, 300);
  }
  // The queue stays full without the probe that went unanswered, which would count as an attempt.
  if (ok_) {
    close(clients_.back());
    clients_.pop_back();
  }
}

int SilentListener::Attempts() const {
  // Reads only the IPv4 table and counts every socket in state 02 whose remote port is port_, from
  // this process or any other.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int attempts = 0;
  while (std::getline(table, line)) {
    // "  sl  local_address rem_address   st ...", addresses as hex "ADDR:PORT", st 02 SYN_SENT.
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = remote.find(':');
    if (colon == std::string::npos || state != "02") continue;
    // The remote port is hex after the colon: "0100007F:1F90" gives 0x1F90 = 8080.
    if (std::strtoul(remote.c_str() + colon + 1, nullptr, 16) == port_) ++attempts;
  }
  return attempts;
}

SilentListener::~SilentListener() {
  for (int fd : clients_) close(fd);
  if (listen_fd_ >= 0) close(listen_fd_);
}

ScriptedCamera::ScriptedCamera(std::string script) : script_(std::move(script)) {
  listen_fd_ = ListenLoopback(16, &port_);
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  // Started last, once the listener and wake pipe exist, since Run polls both from its first pass.
  thread_ = std::thread([this] { Run(); });
}

ScriptedCamera::~ScriptedCamera() {
  if (wake_[1] >= 0) {
    // One byte on the wake pipe makes Run's poll report its first entry, which ends the loop.
    const ssize_t ignored = write(wake_[1], "x", 1);
    (void)ignored;
  }
  // Joined before the descriptors close, so Run never polls a closed descriptor.
  thread_.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string ScriptedCamera::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void ScriptedCamera::Run() {
  struct Conn {
    int fd;
    std::string request;
    bool answered;
    bool gone;
  };
  std::vector<Conn> conns;
  for (;;) {
    // Entries 0 and 1 are the wake pipe and the listener; entry 2 + k belongs to conns[k], which
    // holds for all reads below because conns changes only after them.
    std::vector<pollfd> p{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& c : conns) p.push_back({c.fd, POLLIN, 0});
    if (poll(p.data(), p.size(), 1000) < 0 && errno != EINTR) break;
    // Wake is checked before any read, so data arriving together with the wake byte is not
    // recorded.
    if (p[0].revents != 0) break;
    for (size_t i = 2; i < p.size(); ++i) {
      if (p[i].revents == 0) continue;
      Conn& c = conns[i - 2];
      char buf[4096];
      // EAGAIN and EINTR leave the connection as it is; end of stream or any other error marks it
      // gone.
      const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) c.gone = true;
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        // received_ is shared with Received on the test thread, hence the lock.
        received_.append(buf, static_cast<size_t>(n));
      }
      c.request.append(buf, static_cast<size_t>(n));
      // The request accumulates across reads, so a blank line split over two reads is still found;
      // answered sends the script at most once per connection.
      if (!c.answered && c.request.find("\r\n\r\n") != std::string::npos) {
        c.answered = true;
        // MSG_NOSIGNAL makes a peer that already left an error return instead of SIGPIPE; a
        // partial send is not retried.
        if (!script_.empty()) send(c.fd, script_.data(), script_.size(), MSG_NOSIGNAL);
      }
    }
    // Connections whose peer is gone are no longer polled.
    std::vector<Conn> live;
    for (auto& c : conns) {
      if (c.gone) {
        close(c.fd);
      } else {
        live.push_back(c);
      }
    }
    conns.swap(live);
    // Accepted after pruning, so the new connection is first polled on the next pass.
    if (p[1].revents & POLLIN) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        conns.push_back({fd, {}, false, false});
        accepted_.fetch_add(1);
      }
    }
  }
  for (const auto& c : conns) close(c.fd);
}

LinkRig::LinkRig(std::shared_ptr<ViewerState> vs) : vs_(std::move(vs)) {
  consumer_ = std::thread([this] { Consume(); });
}

LinkRig::~LinkRig() {
  Stop();
}

void LinkRig::StartReceiver() {
  // The worker holds its own shared_ptr, so the ViewerState lives as long as the worker runs, even
  // past the rig.
  auto vs = vs_;
  StartThreadInto(vs->receiver_thread, [vs] { StreamReceiver(*vs); });
}

void LinkRig::StartSender() {
  auto vs = vs_;
  StartThreadInto(vs->command_thread, [vs] { CommandSender(*vs); });
}

bool LinkRig::Stop() {
  // Runs once; the destructor's later call returns true at once.
  if (stopped_) return true;
  stopped_ = true;
  vs_->stop_flag.store(1);
  vs_->stop_waker.Signal();
  // Workers clear receiver_thread and command_thread as they end; both must read null within 15 s.
  const bool gone = WaitFor(
      [&] {
        return vs_->receiver_thread.load() == nullptr && vs_->command_thread.load() == nullptr;
      },
      15000);
  // The consumer stops only after the wait, so frames queued while the workers end are still taken
  // and their buffers freed.
  consumer_stop_.store(true);
  consumer_.join();
  // A worker that did not end keeps its queues.
  if (gone) {
    ReapThreads();
    DestroyLinkQueues(*vs_);
  }
  return gone;
}

void LinkRig::Consume() {
  while (!consumer_stop_.load()) {
    // While held nothing is popped, so buffers stay in use until HoldFrames(false).
    if (hold_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    void* item = nullptr;
    // A pop that does not return kQueueOk only loops back, so consumer_stop_ is rechecked after
    // every wait.
    if (QueuePop(vs_->frame_queue, 20, &item) != kQueueOk) continue;
    auto* frame = static_cast<uint8_t*>(item);
    ReceivedFrame f;
    const StreamFrameHeader header(frame);
    f.sequence = header.Info();
    f.payload = header.PayloadLength();
    f.stream_number = header.StreamNumber();
    const uint8_t* end = frame + kFrameHeaderSize + f.payload;
    // Requiring at least 4 payload bytes keeps the SOI and EOI checks from overlapping on a
    // shorter payload.
    f.whole_picture = f.payload >= 4 && frame[40] == 0xFF && frame[41] == 0xD8 && end[-2] == 0xFF &&
                      end[-1] == 0xD9;
    vs_->stream_number.store(f.stream_number);
    {
      std::lock_guard<std::mutex> lock(mu_);
      frames_.push_back(f);
    }
    // Freed only after the last read from the frame.
    MarkFree(frame);
  }
}

std::vector<ReceivedFrame> LinkRig::Frames() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_;
}

size_t LinkRig::FrameCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_.size();
}

StatusWatcher::StatusWatcher(ViewerState& vs) : vs_(vs) {
  thread_ = std::thread([this] {
    std::string last;
    while (!stop_.load()) {
      std::string now = vs_.status_text.Str();
      // Blank texts are not recorded but still reset last, so "A", "", "A" is seen as A twice.
      if (now != last && !now.empty()) {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(now);
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
}

StatusWatcher::~StatusWatcher() {
  stop_.store(true);
  thread_.join();
}

std::vector<std::string> StatusWatcher::Seen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

// Greedy in-order match: want {A, B} is met by seen {A, C, B} but not by {B, A}; an empty want is
// always met.
bool StatusWatcher::SawInOrder(const std::vector<std::string>& want) const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t i = 0;
  for (const auto& s : seen_) {
    if (i < want.size() && s == want[i]) ++i;
  }
  return i == want.size();
}

}  // namespace ovix::test
