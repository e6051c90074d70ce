/*
 * Wraps IPv4 sockets, waits and host lookups over POSIX calls. WaitOrWoken is the one wait every
 * other wait uses: it polls a socket together with a Waker's eventfd, so another thread can end
 * any wait early by calling Signal. LookupHost runs getaddrinfo on a detached thread that shares a
 * LookupJob with the caller and reports through the job's eventfd. A caller that times out or is
 * woken simply returns. Send and receive calls retry after signals and return byte counts or -1.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace ovix {

namespace {

sockaddr_in ToSockaddr(const SocketAddress& a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // Both fields are already in network byte order and are copied unchanged.
  sa.sin_port = a.port_be;
  sa.sin_addr.s_addr = a.addr_be;
  return sa;
}

// One host-name lookup, shared by the caller and the thread that runs it; whichever lets go
// last frees it.
struct LookupJob {
  // done_fd is -1 when eventfd fails, and LookupHost then gives up before starting a thread.
  explicit LookupJob(const char* host) : name(host), done_fd(eventfd(0, EFD_CLOEXEC)) {}
  ~LookupJob() {
    if (done_fd >= 0) close(done_fd);
  }
  LookupJob(const LookupJob&) = delete;
  LookupJob& operator=(const LookupJob&) = delete;

  const std::string name;
  const int done_fd;  // readable once the result is in
  std::atomic<bool> done{false};
  // found, addr_be and official are written by the lookup thread before done is stored. The caller
  // reads them only after loading done as true, and the atomic orders those writes before its
  // reads.
  bool found = false;
  uint32_t addr_be = 0;
  std::string official;
};

void RunLookup(LookupJob& job) {
  pthread_setname_np(pthread_self(), "ovix-lookup");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo(job.name.c_str(), nullptr, &hints, &res) == 0 && res != nullptr) {
    job.found = true;
    // With AF_INET hints every result is an IPv4 address; only the first is used.
    job.addr_be = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    // Without a canonical name, the name asked for is reported.
    job.official = res->ai_canonname != nullptr ? res->ai_canonname : job.name;
  }
  if (res != nullptr) freeaddrinfo(res);
  // done is set before the eventfd write, so a caller woken by that write sees the results.
  job.done.store(true);
  const uint64_t one = 1;
  (void)!write(job.done_fd, &one, sizeof one);
}

timespec ToTimespec(uint32_t timeout_us) {
  // Example: 2,500,000 µs becomes 2 s and 500,000,000 ns.
  return timespec{static_cast<time_t>(timeout_us / 1000000),
                  static_cast<long>(timeout_us % 1000000) * 1000};
}

}  // namespace

// Socket s (when valid) for events, and the waker's descriptor for readability. 1 socket ready,
// kWoken, 0 time-out, -1 error.
int WaitOrWoken(Socket s, short events, const Waker* waker, uint32_t timeout_us) {
  // poll ignores entries with a negative descriptor, so a missing socket or waker simply drops out
  // of the wait.
  pollfd p[2] = {{s, events, 0}, {waker != nullptr ? waker->fd_ : -1, POLLIN, 0}};
  const timespec ts = ToTimespec(timeout_us);
  for (;;) {
    // ts is not changed by ppoll, so each retry after EINTR waits the full time again.
    const int r = ppoll(p, 2, &ts, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // The waker is checked first: when both are ready the result is kWoken.
    if (p[1].revents != 0) return kWoken;
    if (r == 0) return 0;
    // POLLNVAL means s is not an open descriptor.
    if (p[0].revents & POLLNVAL) return -1;
    return 1;  // ready, or an error/hang-up the next call reports
  }
}

// Non-blocking, so Clear returns at once when nothing is pending.
Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::Signal() {
  const uint64_t one = 1;
  // eventfd adds to its counter, so several Signals before a Clear read as one wake-up.
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void Waker::Clear() {
  uint64_t count = 0;
  // One read resets the counter to zero, clearing any number of Signals.
  if (fd_ >= 0) (void)!read(fd_, &count, sizeof count);
}

bool Waker::Signalled() const {
  pollfd p{fd_, POLLIN, 0};
  // A zero-timeout poll only looks and leaves the counter set.
  return fd_ >= 0 && poll(&p, 1, 0) == 1;
}

uint16_t HostToNet16(uint16_t v) {
  return htons(v);
}
uint16_t NetToHost16(uint16_t v) {
  return ntohs(v);
}

bool ParseDottedAddress(const char* text, uint32_t* addr_be) {
  in_addr a{};
  if (text == nullptr || inet_aton(text, &a) == 0) return false;
  // The broadcast address is what the classic parser returns for failure too.
  if (a.s_addr == INADDR_NONE) return false;
  *addr_be = a.s_addr;
  return true;
}

bool LookupHost(const char* name, uint32_t* addr_be, char* official, size_t official_size,
                uint32_t timeout_ms, const Waker* waker) {
  if (name == nullptr) return false;
  std::shared_ptr<LookupJob> job;
  try {
    job = std::make_shared<LookupJob>(name);
    if (job->done_fd < 0) return false;
    // The thread holds the job as long as it runs, so a lookup given up needs no one to wait.
    std::thread([job] { RunLookup(*job); }).detach();
  } catch (...) {
    return false;  // no memory or no thread: as a failed lookup
  }
  const uint64_t us = static_cast<uint64_t>(timeout_ms) * 1000;
  // A wait longer than 0xFFFFFFFF µs, about 71 minutes, is held at that maximum.
  const uint32_t wait_us = us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
  // A time-out, a wake-up or an error returns false while the thread runs on and later frees the
  // job. Loading done is what makes the thread's results visible here.
  if (WaitOrWoken(job->done_fd, POLLIN, waker, wait_us) != 1 || !job->done.load()) return false;
  if (!job->found) return false;
  *addr_be = job->addr_be;
  if (official != nullptr && official_size > 0) {
    // strncpy writes no terminator when the name fills the buffer, hence the explicit one; longer
    // names are cut.
    std::strncpy(official, job->official.c_str(), official_size - 1);
    official[official_size - 1] = '\0';
  }
  return true;
}

Socket TcpSocket() {
  return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
Socket UdpSocket() {
  return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
}

void CloseSocket(Socket s) {
  if (s >= 0) close(s);
}

void ShutdownSocket(Socket s) {
  if (s >= 0) shutdown(s, SHUT_RDWR);
}

int ConnectWithin(Socket s, uint32_t addr_be, uint16_t port, uint32_t timeout_ms,
                  const Waker* waker) {
  const int flags = fcntl(s, F_GETFL);
  // The socket is non-blocking only during the connect so that it can be timed, and the saved
  // flags are restored afterwards whatever the outcome.
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  SocketAddress a;
  a.addr_be = addr_be;
  a.port_be = htons(port);
  sockaddr_in sa = ToSockaddr(a);
  int result = -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    result = 0;
  } else if (errno == EINPROGRESS || errno == EINTR) {
    // Both leave the attempt running; its outcome is reported once the socket is writable.
    const uint64_t us = static_cast<uint64_t>(timeout_ms) * 1000;
    const uint32_t wait_us = us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
    if (WaitOrWoken(s, POLLOUT, waker, wait_us) == 1) {
      int error = 0;
      socklen_t len = sizeof error;
      // A writable socket alone does not mean connected; SO_ERROR holds the attempt's result.
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) result = 0;
    }
  }
  // A failed restore returns -1 even after a successful connection.
  if (fcntl(s, F_SETFL, flags) != 0) return -1;
  return result;
}

int Send(Socket s, const void* data, size_t length) {
  for (;;) {
    // MSG_NOSIGNAL makes a send to a closed peer return -1 (EPIPE) rather than raise SIGPIPE.
    const ssize_t n = send(s, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

int Receive(Socket s, void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = recv(s, buffer, length, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

int ReceiveNow(Socket s, void* buffer, size_t length) {
  for (;;) {
    const ssize_t n = recv(s, buffer, length, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // kNothingYet keeps an empty socket apart from 0, which means the peer closed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingYet;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

int SendTo(Socket s, const void* data, size_t length, const SocketAddress& to) {
  sockaddr_in sa = ToSockaddr(to);
  for (;;) {
    const ssize_t n =
        sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

int ReceiveFrom(Socket s, void* buffer, size_t length, SocketAddress* from) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  for (;;) {
    const ssize_t n = recvfrom(s, buffer, length, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0 && errno == EINTR) continue;
    if (n >= 0 && from != nullptr) {
      // 2 is the value of AF_INET, stored as a plain number.
      from->family = 2;
      from->port_be = sa.sin_port;
      from->addr_be = sa.sin_addr.s_addr;
    }
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

int WaitReadable(Socket s, uint32_t timeout_us) {
  // A negative socket gives -1 at once rather than a plain timed sleep.
  return s < 0 ? -1 : WaitOrWoken(s, POLLIN, nullptr, timeout_us);
}
int WaitWritable(Socket s, uint32_t timeout_us) {
  return s < 0 ? -1 : WaitOrWoken(s, POLLOUT, nullptr, timeout_us);
}
int WaitReadableOrWoken(Socket s, const Waker* waker, uint32_t timeout_us) {
  return s < 0 ? -1 : WaitOrWoken(s, POLLIN, waker, timeout_us);
}
int WaitWritableOrWoken(Socket s, const Waker* waker, uint32_t timeout_us) {
  return s < 0 ? -1 : WaitOrWoken(s, POLLOUT, waker, timeout_us);
}
bool WaitWoken(const Waker& waker, uint32_t timeout_ms) {
  const uint64_t us = static_cast<uint64_t>(timeout_ms) * 1000;
  // With socket -1 only the waker is polled, so the result is true only when woken and false on a
  // time-out or an error.
  return WaitOrWoken(-1, 0, &waker, us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(us)) ==
         kWoken;
}

}  // namespace ovix
