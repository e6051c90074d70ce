/*
 * Simulates a camera on a local socket for tests and tools. Start checks the options, opens a TCP
 * listener and optionally a UDP audio socket, then starts an accept thread and an audio thread.
 * Each accepted connection gets its own thread. That thread reads one request, checks credentials,
 * and then either streams frames until something ends the stream or answers one command and
 * closes. All shared status lives in st_ under mu_. Every change bumps version_ and notifies cv_,
 * which lets WaitUntil block until a condition holds. Stop writes to a wake pipe that every poll
 * watches, shuts the connections down and joins every thread before closing descriptors.
 */
#include "apps/camsim/camsim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "apps/camsim/audio_source.h"
#include "apps/camsim/frame.h"
#include "apps/camsim/request.h"
#include "media/byte_order.h"

namespace ovix {
namespace {

using camsim::ParsedRequest;
using camsim::RequestKind;
using Clock = std::chrono::steady_clock;

// ReadRequest stops collecting after this many bytes, even if the end of the headers never came.
constexpr size_t kMaxRequestBytes = 8192;
// While this many connection threads exist, the accept loop closes any new connection as soon as
// it is accepted.
constexpr size_t kMaxConnections = 64;
// When a new audio peer arrives and the map is full, the least recently used peer is dropped along
// with its stream state.
constexpr size_t kMaxAudioPeers = 64;
constexpr int kDrainMs = 1000;  // after a reply, how long the peer gets to close first
constexpr int kSliceMs = 50;    // stream waits re-check their close request this often
// Each motor command moves pan or tilt by this amount. HandleCommand then clamps the result to
// ±width and ±height.
constexpr int kMotorStep = 16;

int64_t MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE. An interrupted send
// is retried, and a send of zero or an error returns false.
bool SendAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Regions 0 and 1 are present, with corners at eighths of the picture: at 640x480, region 0 spans
// 80,60 to 240,180. Regions 2 and 3 stay absent and keep the colours 2 and 3 set by the loop.
std::array<CamsimRegion, 4> DefaultRegions(int w, int h) {
  std::array<CamsimRegion, 4> r{};
  for (int i = 0; i < 4; ++i) r[i].colour = static_cast<uint8_t>(i);  // red, green, blue, yellow
  r[0] = {true, 0, uint16_t(w / 8), uint16_t(h / 8), uint16_t(3 * w / 8), uint16_t(3 * h / 8)};
  r[1] = {true, 1, uint16_t(5 * w / 8), uint16_t(h / 8), uint16_t(7 * w / 8), uint16_t(3 * h / 8)};
  return r;
}

// localtime_r fills a caller-owned tm, so streams on several threads can format the time
// concurrently.
std::string ClockText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

class Camsim::Impl {
 public:
  ~Impl() { Stop(); }
  bool Start(const CamsimOptions& options, std::string* error);
  void Stop();

  bool running() const { return running_; }
  uint16_t port() const { return port_; }
  uint16_t audio_port() const { return audio_port_; }

  // Returns a copy taken under the lock, so callers never see a half-updated status.
  CamsimStatus Status() const {
    std::lock_guard lk(mu_);
    return st_;
  }
  // f runs while mu_ is held. It must not call any member that locks mu_ again, because the mutex
  // is not recursive.
  template <typename F>
  auto Read(F f) const {
    std::lock_guard lk(mu_);
    return f(st_);
  }
  bool WaitUntil(const std::function<bool(const CamsimStatus&)>& pred, int timeout_ms) const;

 private:
  // Each Conn is owned by conns_. Its thread sets done when the handler returns, which lets Reap
  // join it without blocking.
  struct Conn {
    int fd = -1;  // guarded by mu_; -1 once closed
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // The stream thread and active_ share each StreamCtl, so a close command on another connection
  // can set close_requested and reach the socket through conn.
  struct StreamCtl {
    uint16_t number = 0;
    size_t index = 0;  // into st_.streams
    int ordinal = 0;   // 1 for the first stream of this run
    Conn* conn = nullptr;
    std::atomic<bool> close_requested{false};
  };
  // answers counts every datagram sent, including STOP. sound counts only audio answers. last_used
  // orders peers for eviction.
  struct AudioPeer {
    std::unique_ptr<camsim::AudioStream> stream;
    uint64_t answers = 0;  // of any kind
    uint64_t sound = 0;    // 1032-byte ones
    uint64_t last_used = 0;
  };

  bool OpenSockets(std::string* error);
  void CloseAll();
  // Every status change goes through Changed. The version number lets WaitUntil tell a real change
  // from a spurious wake-up.
  void Changed() {  // with mu_ held
    ++version_;
    cv_.notify_all();
  }

  // 1 readable, 0 time-out, -1 stopping or error.
  int WaitReadable(int fd, int timeout_ms) const;
  // False when stopping (or, for a stream, when its close was requested) before the time passed.
  bool Sleep(int ms, const StreamCtl* stream = nullptr) const;

  void AcceptLoop();
  void Reap(bool all);
  void HandleConnection(Conn* c);
  std::string ReadRequest(int fd) const;
  void Reply(Conn* c, const std::string& reply);
  void CloseConn(Conn* c);
  void RecordRequest(const std::string& raw, bool audio);

  // The camera's stream, or with multipart the same pictures as an HTTP multipart response.
  void RunStream(Conn* c, bool multipart);
  int FramesPerSecond(int64_t now_ms) const;
  bool PeerClosed(int fd) const;
  bool SendFrame(int fd, const std::vector<uint8_t>& frame, const StreamCtl& ctl, bool trickle,
                 bool multipart);
  void LogSent(const StreamCtl& ctl, uint32_t sequence);
  void HandleCommand(const ParsedRequest& r, std::string* reply);

  void AudioLoop();

  CamsimOptions opt_;
  camsim::Credentials creds_;
  Clock::time_point t0_;
  // This one sample vector is shared with the SampleLoop of each audio peer, and is null when no
  // WAV file was given.
  std::shared_ptr<const std::vector<int16_t>> wav_;

  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  // The wake pipe's read end is polled by every wait. A single byte written by Stop ends all of
  // them.
  int listen_fd_ = -1, udp_fd_ = -1, wake_r_ = -1, wake_w_ = -1;
  uint16_t port_ = 0, audio_port_ = 0;
  std::thread accept_thread_, audio_thread_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  uint64_t version_ = 0;
  CamsimStatus st_;
  FILE* log_ = nullptr;
  FILE* send_log_ = nullptr;  // guarded by mu_
  std::list<std::unique_ptr<Conn>> conns_;
  // Holds the streams that are currently open. HandleCommand looks up close targets here, and its
  // size is shown as users online.
  std::list<std::shared_ptr<StreamCtl>> active_;
  uint16_t last_stream_number_ = 0;
  int streams_opened_ = 0;

  std::map<uint64_t, AudioPeer> peers_;  // audio thread only
  uint64_t audio_clock_ = 0;
};

// The checks run before anything is opened, and fail closes whatever had been opened already. The
// throwaway FrameBuilder rejects a bad size, layout or quality before any socket exists.
bool Camsim::Impl::Start(const CamsimOptions& o, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    CloseAll();
    return false;
  };
  opt_ = o;
  if (o.fps < 1 || o.fps > 100) return fail("fps must be 1..100");
  if (o.burst_fps != 0 &&
      (o.burst_fps < 1 || o.burst_fps > 100 || o.burst_at_ms < 0 || o.burst_ms < 0)) {
    return fail("burst fps must be 1..100 and its times not negative");
  }
  if (o.target_y < 0 || o.target_y > 255) return fail("target-y must be 0..255");
  if (o.trickle_bytes < 0 || o.stall_ms < 0 || o.trickle_pause_ms < 0) {
    return fail("negative fault value");
  }
  {
    camsim::FrameBuilder probe;
    std::string why;
    if (!probe.Init(o.width, o.height, o.layout, o.quality, 0, &why)) return fail(why);
  }
  if (!o.audio_wav.empty()) {
    auto samples = std::make_shared<std::vector<int16_t>>();
    std::string why;
    if (!camsim::LoadWav(o.audio_wav, samples.get(), &why)) return fail(why);
    wav_ = std::move(samples);
  }
  if (!o.log_path.empty()) {
    log_ = std::fopen(o.log_path.c_str(), "w");
    if (!log_) return fail("cannot open log file " + o.log_path);
  }
  if (!o.send_log_path.empty()) {
    send_log_ = std::fopen(o.send_log_path.c_str(), "w");
    if (!send_log_) return fail("cannot open send log " + o.send_log_path);
  }
  creds_ = {o.account, o.password, o.auth, o.cookie};
  if (!OpenSockets(error)) {
    CloseAll();
    return false;
  }

  // The status is reset and t0_ is set before the threads start, so the first stream already sees
  // the default regions and times measured from this Start.
  st_ = CamsimStatus{};
  st_.target_y = st_.target_y_default = o.target_y;
  st_.regions = DefaultRegions(o.width, o.height);
  st_.sensitivity = {15, 15};
  t0_ = Clock::now();
  running_ = true;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  // The audio thread exists only when OpenSockets created the UDP socket, which happens for an
  // audio port of 0 or more.
  if (udp_fd_ >= 0) audio_thread_ = std::thread([this] { AudioLoop(); });
  return true;
}

bool Camsim::Impl::OpenSockets(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
  };
  // errno is cleared so that failures not caused by a system call, such as the address checks,
  // carry no stale errno text.
  errno = 0;
  in_addr addr{};
  if (inet_pton(AF_INET, opt_.bind_address.c_str(), &addr) != 1) {
    return fail("bind address must be a dotted IPv4 address");
  }
  // The loopback test looks only at the top octet: any 127.x.y.z address passes, and any other
  // address needs allow_non_loopback.
  if ((ntohl(addr.s_addr) >> 24) != 127 && !opt_.allow_non_loopback) {
    return fail("refusing to bind outside 127.0.0.0/8 without allow_non_loopback");
  }
  int pipe_fds[2];
  // The pipe is non-blocking, so the single byte Stop writes never blocks, even though the pipe is
  // never read.
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
  wake_r_ = pipe_fds[0];
  wake_w_ = pipe_fds[1];

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(opt_.port);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail("socket");
  int one = 1;
  // SO_REUSEADDR lets a restarted simulator bind a port that still has connections in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    return fail("bind " + opt_.bind_address + ":" + std::to_string(opt_.port));
  }
  if (listen(listen_fd_, 64) != 0) return fail("listen");
  socklen_t len = sizeof sa;
  // With port 0 the system picked the port, so the port actually bound is read back here.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);

  // A negative audio port means no UDP socket, and therefore no audio thread.
  if (opt_.audio_port >= 0) {
    if (opt_.audio_port > 65535) return fail("audio port out of range");
    sockaddr_in ua{};
    ua.sin_family = AF_INET;
    ua.sin_addr = addr;
    ua.sin_port = htons(static_cast<uint16_t>(opt_.audio_port));
    udp_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp_fd_ < 0) return fail("socket");
    if (bind(udp_fd_, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0) {
      return fail("bind audio " + opt_.bind_address + ":" + std::to_string(opt_.audio_port));
    }
    len = sizeof ua;
    getsockname(udp_fd_, reinterpret_cast<sockaddr*>(&ua), &len);
    audio_port_ = ntohs(ua.sin_port);
  }
  return true;
}

// Each descriptor is reset to -1 after closing, so a repeated call, from a failed Start and again
// from Stop, closes nothing twice.
void Camsim::Impl::CloseAll() {
  for (int* fd : {&listen_fd_, &udp_fd_, &wake_r_, &wake_w_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (log_) std::fclose(log_);
  log_ = nullptr;
  if (send_log_) std::fclose(send_log_);
  send_log_ = nullptr;
}

// The order of these steps matters. The stop flag and the pipe byte end every poll, and the first
// shutdown pass unblocks sends. The joins wait for threads that may still accept a connection, the
// second pass and Reap(true) cover those, and the descriptors close last, once no thread can be
// polling them.
void Camsim::Impl::Stop() {
  if (!running_) return;
  stopping_ = true;
  // The pipe is never drained: from now on every wait on it returns at once.
  ssize_t ignored = write(wake_w_, "x", 1);
  (void)ignored;
  auto shutdown_all = [this] {
    std::lock_guard lk(mu_);
    for (auto& c : conns_) {
      if (c->fd >= 0) shutdown(c->fd, SHUT_RDWR);  // wakes a send blocked on a full window
    }
  };
  shutdown_all();
  if (accept_thread_.joinable()) accept_thread_.join();
  if (audio_thread_.joinable()) audio_thread_.join();
  shutdown_all();  // connections accepted while the first pass ran
  Reap(true);
  std::lock_guard lk(mu_);
  CloseAll();
  running_ = false;
  Changed();
}

// The stop signal wins: once the pipe is readable, the result is -1 even if fd is readable too.
int Camsim::Impl::WaitReadable(int fd, int timeout_ms) const {
  pollfd p[2] = {{fd, POLLIN, 0}, {wake_r_, POLLIN, 0}};
  for (;;) {
    int r = poll(p, 2, std::max(0, timeout_ms));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || stopping_ || (p[1].revents & POLLIN)) return -1;
    if (r == 0) return 0;
    return 1;
  }
}

// For a stream, the wait is cut into slices of 50 ms so that close_requested is noticed. For
// example, 120 ms becomes polls of 50, 50 and 20 ms. Without a stream, a single poll covers the
// whole time.
bool Camsim::Impl::Sleep(int ms, const StreamCtl* stream) const {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (stopping_ || (stream && stream->close_requested)) return false;
    const auto now = Clock::now();
    if (now >= end) return true;
    int64_t left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    pollfd p = {wake_r_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(stream ? std::min<int64_t>(left, kSliceMs) : left)) > 0) {
      return false;
    }
  }
}

// Each pass polls for up to 500 ms and first joins finished handlers, so the number of finished
// threads stays bounded even when no new connection arrives.
void Camsim::Impl::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_r_, POLLIN, 0}};
    int r = poll(p, 2, 500);
    Reap(false);
    if (stopping_) break;
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lk(mu_);
    if (conns_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    ++st_.connections;
    Changed();
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    Conn* raw = c.get();
    conns_.push_back(std::move(c));
    // The thread starts while mu_ is still held. HandleConnection begins by taking mu_, so it runs
    // only after the Conn is fully registered.
    raw->thread = std::thread([this, raw] {
      HandleConnection(raw);
      raw->done = true;
    });
  }
}

// Finished connections are moved out under the lock and joined outside it, because a handler still
// running may need mu_ to finish.
void Camsim::Impl::Reap(bool all) {
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard lk(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
  }
}

// The request ends at the first blank line, at 8192 bytes, at the peer's close, or at
// request_timeout_ms counted over all reads. Whatever arrived before that is returned, and it may
// be partial or empty.
std::string Camsim::Impl::ReadRequest(int fd) const {
  std::string raw;
  auto start = Clock::now();
  char buf[2048];
  while (raw.size() < kMaxRequestBytes) {
    int left = opt_.request_timeout_ms - static_cast<int>(MsSince(start));
    if (left <= 0 || WaitReadable(fd, left) <= 0) break;
    ssize_t n = recv(fd, buf, std::min(sizeof buf, kMaxRequestBytes - raw.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
    if (raw.find("\r\n\r\n") != std::string::npos) break;
  }
  return raw;
}

// Requests are kept in memory and, when a log file is open, also written to it escaped, one line
// each, flushed at once.
void Camsim::Impl::RecordRequest(const std::string& raw, bool audio) {
  std::lock_guard lk(mu_);
  (audio ? st_.audio_requests : st_.requests).push_back(raw);
  if (log_) {
    std::string line = camsim::EscapeRequest(raw);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
  }
  Changed();
}

// The descriptor is taken and marked -1 under the lock, so Stop and HandleCommand, which shut down
// fds under mu_, never touch one that is about to close.
void Camsim::Impl::CloseConn(Conn* c) {
  int fd;
  {
    std::lock_guard lk(mu_);
    fd = c->fd;
    c->fd = -1;
  }
  if (fd >= 0) close(fd);
}

// An empty reply still gets the half-close and drain. This is how rejected credentials end, with
// no answer at all.
void Camsim::Impl::Reply(Conn* c, const std::string& reply) {
  int fd;
  {
    std::lock_guard lk(mu_);
    fd = c->fd;
  }
  if (!reply.empty()) SendAll(fd, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
  // Half-close and let the peer close first, so unread bytes on our side cannot turn the close
  // into a reset that destroys the reply.
  shutdown(fd, SHUT_WR);
  auto start = Clock::now();
  char buf[512];
  for (;;) {
    // The peer gets at most 1 s to close. Anything it sends during that time is read and
    // discarded.
    int left = kDrainMs - static_cast<int>(MsSince(start));
    if (left <= 0 || WaitReadable(fd, left) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0 && !(n < 0 && errno == EINTR)) break;
  }
  CloseConn(c);
}

void Camsim::Impl::HandleConnection(Conn* c) {
  int fd;
  {
    std::lock_guard lk(mu_);
    fd = c->fd;
  }
  std::string raw = ReadRequest(fd);
  if (raw.empty()) {
    CloseConn(c);
    return;
  }
  RecordRequest(raw, false);
  ParsedRequest r = camsim::ParseRequest(raw);
  // A rejected request is counted, and its connection is closed without a reply.
  if (!camsim::CredentialsAccepted(creds_, r)) {
    {
      std::lock_guard lk(mu_);
      ++st_.rejected;
      Changed();
    }
    Reply(c, "");
    return;
  }
  if (r.kind == RequestKind::kStream || r.kind == RequestKind::kMjpegStream) {
    RunStream(c, r.kind == RequestKind::kMjpegStream);
    return;
  }
  std::string reply;
  HandleCommand(r, &reply);
  Reply(c, reply);
}

// The whole command runs under mu_, so every status change it makes appears together in a single
// version.
void Camsim::Impl::HandleCommand(const ParsedRequest& r, std::string* reply) {
  std::lock_guard lk(mu_);
  switch (r.kind) {
    // Every open stream with that number is flagged, and its socket is shut down so that a send
    // blocked on a full window returns at once.
    case RequestKind::kStreamClose:
      st_.closes.push_back(r.close_number);
      for (auto& s : active_) {
        if (s->number != r.close_number) continue;
        s->close_requested = true;
        if (s->conn->fd >= 0) shutdown(s->conn->fd, SHUT_RDWR);
      }
      break;
    case RequestKind::kMotor:
      st_.motor_commands.push_back(r.argument);
      if (r.argument == "up") st_.tilt -= kMotorStep;
      if (r.argument == "down") st_.tilt += kMotorStep;
      if (r.argument == "left") st_.pan -= kMotorStep;
      if (r.argument == "right") st_.pan += kMotorStep;
      // Centring also turns cruising off, while the cruise command toggles it.
      if (r.argument == "center") st_.pan = st_.tilt = 0, st_.cruise = false;
      if (r.argument == "cruise") st_.cruise = !st_.cruise;
      // Pan and tilt never move more than one picture width or height from the centre.
      st_.pan = std::clamp(st_.pan, -opt_.width, opt_.width);
      st_.tilt = std::clamp(st_.tilt, -opt_.height, opt_.height);
      *reply = "OK\r\n";
      break;
    case RequestKind::kGetTargetY:
      *reply =
          "vga=" + std::to_string(r.get_default ? st_.target_y_default : st_.target_y) + "\r\n";
      break;
    case RequestKind::kSetTargetY:
      // Only arguments made of digits and at most 6 characters long are parsed, then capped at
      // 255. Any other argument leaves target_y unchanged, and the reply still reports the current
      // value.
      if (r.argument == "reset" || r.argument == "default") {
        st_.target_y = st_.target_y_default;
      } else if (r.argument.find_first_not_of("0123456789") == std::string::npos &&
                 r.argument.size() <= 6) {
        st_.target_y = std::min(255, std::stoi(r.argument));
      }
      *reply = "vga=" + std::to_string(st_.target_y) + "\r\n";
      break;
    case RequestKind::kMotionRegion: {
      // values[0] is the region, values[1] its sensitivity, and values[2..5] its corners, each
      // clamped to 0..65535. Only regions 0 and 1 have a sensitivity, clamped to 0..99. A region
      // outside 0..3 changes nothing.
      int region = r.values[0];
      if (region < 0 || region > 3) break;
      CamsimRegion& m = st_.regions[region];
      auto coord = [](int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
      m.present = true;
      m.colour = static_cast<uint8_t>(region);
      m.x1 = coord(r.values[2]);
      m.y1 = coord(r.values[3]);
      m.x2 = coord(r.values[4]);
      m.y2 = coord(r.values[5]);
      if (region < 2) st_.sensitivity[region] = std::clamp(r.values[1], 0, 99);
      break;
    }
    case RequestKind::kMotionSensitivity:
      st_.sensitivity = {r.values[0], r.values[1]};
      break;
    default:
      break;  // unknown requests are logged and closed without an answer
  }
  Changed();
}

// Up to 16 non-blocking reads of 256 bytes drain whatever the viewer sent. A result of 0, or an
// error other than would-block or interrupted, means the peer has closed. Input left after 16 full
// reads is drained on the next frame.
bool Camsim::Impl::PeerClosed(int fd) const {
  char buf[256];
  for (int i = 0; i < 16; ++i) {  // the viewer sends nothing more; discard whatever comes
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
  return false;
}

// In trickle mode a frame goes out in pieces of trickle_bytes, each counted in the status. For
// example, 10000 bytes in pieces of 4096 go as 4096, 4096 and 1808, with the pause after each
// piece.
bool Camsim::Impl::SendFrame(int fd, const std::vector<uint8_t>& frame, const StreamCtl& ctl,
                             bool trickle, bool multipart) {
  if (multipart) {
    // A part is the frame's JPEG alone: players read the application segment as their own.
    const size_t jpeg = frame.size() - camsim::kFrameHeaderBytes;
    const std::string head =
        "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg) +
        "\r\n\r\n";
    return SendAll(fd, reinterpret_cast<const uint8_t*>(head.data()), head.size()) &&
           SendAll(fd, frame.data() + camsim::kFrameHeaderBytes, jpeg) &&
           SendAll(fd, reinterpret_cast<const uint8_t*>("\r\n"), 2);
  }
  if (!trickle) return SendAll(fd, frame.data(), frame.size());
  size_t chunk = static_cast<size_t>(opt_.trickle_bytes);
  for (size_t pos = 0; pos < frame.size(); pos += chunk) {
    const size_t n = std::min(chunk, frame.size() - pos);
    if (!SendAll(fd, frame.data() + pos, n)) return false;
    {
      std::lock_guard lk(mu_);
      st_.trickled_bytes += n;
      Changed();
    }
    if (opt_.trickle_pause_ms > 0 && !Sleep(opt_.trickle_pause_ms, &ctl)) return false;
  }
  return true;
}

// The burst covers milliseconds from burst_at_ms up to, but not including, burst_at_ms + burst_ms,
// measured from Start. With 2000 and 1000, that is 2000 through 2999.
int Camsim::Impl::FramesPerSecond(int64_t now_ms) const {
  const bool burst = opt_.burst_fps > 0 && now_ms >= opt_.burst_at_ms &&
                     now_ms < int64_t{opt_.burst_at_ms} + opt_.burst_ms;
  return burst ? opt_.burst_fps : opt_.fps;
}

// Each line gives the stream number, the frame sequence, and the steady clock's time in seconds
// with six decimals.
void Camsim::Impl::LogSent(const StreamCtl& ctl, uint32_t sequence) {
  if (opt_.send_log_path.empty()) return;
  const auto since_boot = Clock::now().time_since_epoch();  // the system's monotonic clock
  const double seconds = std::chrono::duration<double>(since_boot).count();
  std::lock_guard lk(mu_);
  if (!send_log_) return;
  std::fprintf(send_log_, "%u %u %.6f\n", unsigned{ctl.number}, sequence, seconds);
  std::fflush(send_log_);
}

// Stream numbers wrap from 65535 to 1, never using 0. The ordinal counts streams in this run and
// decides which streams get faults.
void Camsim::Impl::RunStream(Conn* c, bool multipart) {
  auto ctl = std::make_shared<StreamCtl>();
  int fd;
  {
    std::lock_guard lk(mu_);
    fd = c->fd;
    if (++last_stream_number_ == 0) last_stream_number_ = 1;
    ctl->number = last_stream_number_;
    ctl->ordinal = ++streams_opened_;
    ctl->index = st_.streams.size();
    ctl->conn = c;
    st_.streams.push_back({ctl->number, 0, true, ""});
    active_.push_back(ctl);
    Changed();
  }
  // Multipart streams never get faults. Other streams get them when fault_streams is 0 or their
  // ordinal is within it.
  const bool faults = !multipart && (opt_.fault_streams == 0 || ctl->ordinal <= opt_.fault_streams);
  const bool trickle = faults && opt_.trickle_bytes > 0;
  if (multipart) {
    static constexpr char kHead[] =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
        "Cache-Control: no-cache\r\n\r\n";
    SendAll(fd, reinterpret_cast<const uint8_t*>(kHead), sizeof kHead - 1);
  }
  // TCP_NODELAY sends each small trickle write at once instead of letting the stack merge them.
  if (trickle) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  camsim::FrameBuilder builder;
  std::string reason;
  std::string why;
  // If the encoder fails to start, the reason is set before the loop, so the stream ends without
  // sending a frame.
  if (!builder.Init(opt_.width, opt_.height, opt_.layout, opt_.quality,
                    static_cast<size_t>(std::max(0, opt_.min_frame_bytes)), &why)) {
    reason = "encoder: " + why;
  }
  std::vector<uint8_t> frame;
  uint64_t frames = 0;
  bool stalled = false;
  auto next = Clock::now();
  int64_t next_motion = MsSince(t0_) + opt_.motion_every_ms;

  while (reason.empty()) {
    if (stopping_) {
      reason = "stopped";
      break;
    }
    if (ctl->close_requested) {
      reason = "closed by request";
      break;
    }
    if (PeerClosed(fd)) {
      reason = "peer closed";
      break;
    }
    // A drop_after of 0 closes the stream before the first frame is sent.
    if (faults && opt_.drop_after >= 0 && frames == static_cast<uint64_t>(opt_.drop_after)) {
      reason = "drop";
      break;
    }
    // The stall happens once per stream. If the sleep is interrupted, the loop restarts so the
    // checks above record why. After a full stall the schedule restarts from now rather than
    // racing to catch up.
    if (faults && !stalled && opt_.stall_after >= 0 &&
        frames == static_cast<uint64_t>(opt_.stall_after)) {
      stalled = true;
      if (!Sleep(opt_.stall_ms, ctl.get())) continue;
      next = Clock::now();
    }

    const uint32_t sequence = static_cast<uint32_t>(frames + 1);
    const int64_t now_ms = MsSince(t0_);
    camsim::FrameInfo info;
    camsim::Scene scene;
    info.sequence = sequence;
    info.time_ms = static_cast<uint32_t>(now_ms);
    info.picture_format = opt_.picture_format;
    info.stream_number = ctl->number;
    if (opt_.motion_every_ms > 0 && now_ms >= next_motion) {
      info.motion = true;
      // The next motion time moves one period on but always past now. After a long stall this
      // marks a single frame rather than a run of them.
      next_motion = std::max(next_motion + opt_.motion_every_ms, now_ms + 1);
    }
    {
      std::lock_guard lk(mu_);
      // Users online is the number of open streams across all connections, capped at 255 to fit
      // the byte.
      info.users_online = static_cast<uint8_t>(std::min<size_t>(active_.size(), 255));
      std::array<camsim::OverlayText, 4> texts;
      texts[0] = {0, 0, 4, ClockText()};
      texts[1] = {0, 1, 3,
                  "Stream " + std::to_string(ctl->number) + " " + std::to_string(opt_.width) + "x" +
                      std::to_string(opt_.height)};
      char md[32];
      std::snprintf(md, sizeof md, "MD %02d %02d", st_.sensitivity[0], st_.sensitivity[1]);
      texts[2] = {4, 2, 6, md};
      texts[3] = {1, 0, 1, "LAN users " + std::to_string(info.users_online)};
      info.overlay = camsim::BuildOverlayBlock(texts, st_.regions);
      scene.time_ms = info.time_ms;
      // While cruising, pan drifts by one unit every 20 ms of run time, 50 per second, on top of
      // the commanded pan, and it is not clamped.
      scene.pan = st_.pan + (st_.cruise ? static_cast<int>(now_ms / 20) : 0);
      scene.tilt = st_.tilt;
      // Brightness is the offset from the default target, so the default target gives 0.
      scene.brightness = st_.target_y - st_.target_y_default;
      scene.look = opt_.scene;
      if (opt_.stamp) scene.stamp = static_cast<int>(sequence & 0xFFFF);
    }
    if (!builder.Build(scene, info, &frame)) {
      reason = "encoder failed";
      break;
    }
    // Faults are keyed to each stream's own sequence, so with --oversize-at 3 every faulted
    // stream's third frame is oversized.
    bool oversize = faults && opt_.oversize_at > 0 && sequence == uint32_t(opt_.oversize_at);
    if (faults && opt_.bad_marker_at > 0 && sequence == uint32_t(opt_.bad_marker_at)) {
      StreamFrameWriter(frame.data()).SetMarker('#');
    }
    if (oversize) {
      // More than one receive buffer holds; the bytes follow in full so the stream stays in step
      // for a receiver that skips the frame.
      const uint32_t declared = camsim::kMaxPayloadBytes + 4096;
      // The frame is padded with zero bytes up to the declared length, so the bytes the header
      // announces really are sent.
      frame.resize(camsim::kFrameHeaderBytes + declared, 0);
      const StreamFrameWriter header(frame.data());
      header.SetJpegLength(declared);
      header.SetPayloadLength(declared);
    }
    if (!SendFrame(fd, frame, *ctl, trickle, multipart)) {
      // A failed send is attributed to a stop or a close request when one of them caused it,
      // rather than reported as a plain send failure.
      reason = stopping_ ? "stopped" : ctl->close_requested ? "closed by request" : "send failed";
      break;
    }
    ++frames;
    LogSent(*ctl, sequence);
    {
      std::lock_guard lk(mu_);
      st_.streams[ctl->index].frames_sent = frames;
      ++st_.frames_sent;
      Changed();
    }
    // At 25 fps the interval is 40000 µs. The deadline advances on its own schedule so the rate
    // does not drift, unless the stream has fallen more than one interval behind.
    const int64_t interval_us = 1000000 / FramesPerSecond(MsSince(t0_));
    next += std::chrono::microseconds(interval_us);
    auto now = Clock::now();
    if (next + std::chrono::microseconds(interval_us) < now) next = now;  // behind: no burst
    if (next > now) {
      // An interrupted sleep needs no handling here, because the top of the loop checks for stop
      // and close.
      Sleep(static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()),
            ctl.get());
    }
  }

  {
    // The stream leaves active_ before its connection closes, and its status entry keeps its frame
    // count and the reason it ended.
    std::lock_guard lk(mu_);
    active_.remove(ctl);
    st_.streams[ctl->index].open = false;
    st_.streams[ctl->index].end_reason = reason;
    Changed();
  }
  CloseConn(c);
}

// Every datagram is recorded, but only those beginning with AUDIO are answered. Each sender
// address and port gets its own stream, encoder and counters.
void Camsim::Impl::AudioLoop() {
  uint8_t in[2048];
  uint8_t answer[camsim::kAudioAnswerBytes];
  static const uint8_t kStop[5] = {'S', 'T', 'O', 'P', 0};
  while (!stopping_) {
    pollfd p[2] = {{udp_fd_, POLLIN, 0}, {wake_r_, POLLIN, 0}};
    int r = poll(p, 2, 500);
    if (stopping_) break;
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(udp_fd_, in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                         &from_len);
    if (n < 0) continue;
    RecordRequest(std::string(reinterpret_cast<char*>(in), static_cast<size_t>(n)), true);
    if (n < 5 || std::memcmp(in, "AUDIO", 5) != 0) continue;

    // The key packs the IPv4 address above the 16-bit port, so two ports on one host are separate
    // peers.
    uint64_t key = (uint64_t(ntohl(from.sin_addr.s_addr)) << 16) | ntohs(from.sin_port);
    auto it = peers_.find(key);
    if (it == peers_.end()) {
      if (peers_.size() >= kMaxAudioPeers) {
        peers_.erase(std::min_element(peers_.begin(), peers_.end(), [](auto& a, auto& b) {
          return a.second.last_used < b.second.last_used;
        }));
      }
      std::unique_ptr<camsim::SignalSource> source;
      // Each new peer starts its own source from the first sample, sharing the loaded WAV data or
      // generating its own tone sweep.
      if (wav_) {
        source = std::make_unique<camsim::SampleLoop>(wav_);
      } else {
        source = std::make_unique<camsim::ToneSweep>();
      }
      it = peers_.emplace(key, AudioPeer{}).first;
      it->second.stream = std::make_unique<camsim::AudioStream>(std::move(source));
    }
    AudioPeer& peer = it->second;
    peer.last_used = ++audio_clock_;
    const uint8_t* out = answer;
    size_t out_len = sizeof answer;
    uint64_t* counter;
    // Silence is judged on all answers sent, and STOP on audio answers only. With audio_stop_after
    // 3 and audio_silent_after 5, a peer gets 3 audio answers, then 2 STOPs, then nothing.
    if (opt_.audio_silent_after >= 0 && peer.answers >= uint64_t(opt_.audio_silent_after)) {
      out = nullptr;
      counter = &st_.audio_unanswered;
    } else if (opt_.audio_stop_after >= 0 && peer.sound >= uint64_t(opt_.audio_stop_after)) {
      out = kStop;
      out_len = sizeof kStop;
      counter = &st_.audio_stops;
    } else {
      peer.stream->NextAnswer(answer);
      ++peer.sound;
      counter = &st_.audio_answers;
    }
    {
      // Counted before the answer leaves, so a client holding an answer sees it counted.
      std::lock_guard lk(mu_);
      ++*counter;
      Changed();
    }
    if (out) {
      ++peer.answers;
      sendto(udp_fd_, out, out_len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), from_len);
    }
  }
}

// The predicate runs on a copy outside the lock. The wait ends as soon as version_ moves past the
// copy's version, so a change made between the copy and the wait is not missed. The result is
// false only when the deadline passes with no further change.
bool Camsim::Impl::WaitUntil(const std::function<bool(const CamsimStatus&)>& pred,
                             int timeout_ms) const {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    CamsimStatus s;
    uint64_t seen;
    {
      std::lock_guard lk(mu_);
      s = st_;
      seen = version_;
    }
    if (pred(s)) return true;
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [&] { return version_ != seen; })) return false;
  }
}

Camsim::Camsim() : impl_(std::make_unique<Impl>()) {}
// Stopping here joins every thread before the Impl and its descriptors are destroyed.
Camsim::~Camsim() {
  Stop();
}

bool Camsim::Start(const CamsimOptions& options, std::string* error) {
  if (impl_->running()) {
    if (error) *error = "already running";
    return false;
  }
  // Each Start gets a fresh Impl, so nothing from an earlier, stopped run survives. The old Impl's
  // destructor calls Stop, which returns at once when it is not running.
  impl_ = std::make_unique<Impl>();
  return impl_->Start(options, error);
}

void Camsim::Stop() {
  impl_->Stop();
}
bool Camsim::running() const {
  return impl_->running();
}
uint16_t Camsim::port() const {
  return impl_->port();
}
uint16_t Camsim::audio_port() const {
  return impl_->audio_port();
}
CamsimStatus Camsim::Status() const {
  return impl_->Status();
}
// These accessors return copies made under the lock, so callers can keep them while the simulator
// goes on changing its status.
std::vector<std::string> Camsim::RequestLog() const {
  return impl_->Read([](const CamsimStatus& s) { return s.requests; });
}
std::vector<std::string> Camsim::AudioRequestLog() const {
  return impl_->Read([](const CamsimStatus& s) { return s.audio_requests; });
}
std::vector<int> Camsim::StreamCloses() const {
  return impl_->Read([](const CamsimStatus& s) { return s.closes; });
}
uint64_t Camsim::FramesSent() const {
  return impl_->Read([](const CamsimStatus& s) { return s.frames_sent; });
}
bool Camsim::WaitUntil(const std::function<bool(const CamsimStatus&)>& pred, int timeout_ms) const {
  return impl_->WaitUntil(pred, timeout_ms);
}

}  // namespace ovix
