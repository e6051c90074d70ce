#pragma once
// IPv4 TCP and UDP sockets with the result conventions the camera link uses.
#include <cstddef>
#include <cstdint>

namespace ovix {

using Socket = int;
constexpr Socket kInvalidSocket = -1;

// The layout of an IPv4 socket address: family, port and address in network byte order.
struct SocketAddress {
  uint16_t family = 2;
  uint16_t port_be = 0;
  uint32_t addr_be = 0;
  uint8_t zero[8] = {};
};
static_assert(sizeof(SocketAddress) == 16);

uint16_t HostToNet16(uint16_t v);
uint16_t NetToHost16(uint16_t v);

class Waker;

// Accepts every dotted form the classic inet_addr accepts ("127.1", "0x7f.1", ...).
bool ParseDottedAddress(const char* text, uint32_t* addr_be);

// A name server that does not answer would hold a lookup for the resolver's own time-outs
// (seconds per try and server, several tries): a lookup is given up after this long.
constexpr uint32_t kLookupTimeoutMs = 5000;
// Looks an IPv4 host name up; on success gives its first address and its official (canonical)
// name, cut to official_size - 1 bytes and NUL-terminated (official may be null). The system's
// lookup cannot be interrupted, so it runs on a thread of its own: the caller waits at most
// timeout_ms, and no longer than until waker (may be null) is signalled; then it gets false at
// once, and the abandoned lookup ends on its own and frees what it used.
bool LookupHost(const char* name, uint32_t* addr_be, char* official, size_t official_size,
                uint32_t timeout_ms = kLookupTimeoutMs, const Waker* waker = nullptr);

Socket TcpSocket();
Socket UdpSocket();
void CloseSocket(Socket s);
// Wakes any thread blocked on s (its calls then fail or see the end of the stream).
void ShutdownSocket(Socket s);

// A wake-up that socket waits can include, so that a thread blocked on the network returns as
// soon as someone else decides it should (a viewer being stopped). Once signalled it stays
// signalled until cleared: a wait that begins after the signal returns at once.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void Signal();
  void Clear();
  bool Signalled() const;

 private:
  friend int WaitOrWoken(Socket s, short events, const Waker* waker, uint32_t timeout_us);
  int fd_ = -1;
};

// Connect that gives up after timeout_ms (a host that drops the handshake would otherwise hold
// the caller for the system's limit of about two minutes), or as soon as waker (may be null) is
// signalled. 0 or -1; the socket stays blocking.
int ConnectWithin(Socket s, uint32_t addr_be, uint16_t port, uint32_t timeout_ms,
                  const Waker* waker = nullptr);
// One send; byte count, or -1. Never raises SIGPIPE.
int Send(Socket s, const void* data, size_t length);
// One receive; byte count, 0 at an orderly close, -1 on error.
int Receive(Socket s, void* buffer, size_t length);
// The same without waiting: kNothingYet when no byte is there.
constexpr int kNothingYet = -2;
int ReceiveNow(Socket s, void* buffer, size_t length);
int SendTo(Socket s, const void* data, size_t length, const SocketAddress& to);
int ReceiveFrom(Socket s, void* buffer, size_t length, SocketAddress* from);

// Readiness waits with microsecond time-outs: 1 ready, 0 time-out, -1 error.
int WaitReadable(Socket s, uint32_t timeout_us);
int WaitWritable(Socket s, uint32_t timeout_us);
// The same waits, also ending when waker (may be null) is signalled: then kWoken. They sleep in
// the kernel until the socket is ready, the time is up or the waker is signalled.
constexpr int kWoken = 2;
int WaitReadableOrWoken(Socket s, const Waker* waker, uint32_t timeout_us);
int WaitWritableOrWoken(Socket s, const Waker* waker, uint32_t timeout_us);
// Sleeps until waker is signalled (true) or timeout_ms has passed (false).
bool WaitWoken(const Waker& waker, uint32_t timeout_ms);

}  // namespace ovix
