#include "link/camera_connection.h"

#include <cstring>

#include "link/request_texts.h"

namespace ovix {

namespace {

// Connections on several threads may resolve the host at once; reading the host text and
// writing the official name back happen under this lock so no connection reads a half-written
// name. The lookup itself runs outside it, so one slow lookup holds no other connection.
CriticalSection& HostLock() {
  static CriticalSection lock;
  return lock;
}

// Replaces the host text without ever leaving it empty for a reader that does not take the lock.
void WriteBackHost(ViewerState& vs, const char* official) {
  auto& host = vs.host;
  if (host.Str() == official) return;
  host.Overwrite(official);
  for (size_t i = host.Length() + 1; i < host.kSize; ++i) host.Set(i, 0);
}

}  // namespace

const Waker* StopWakerFor(const ViewerState& vs) {
  return vs.stop_flag.load() == 0 ? &vs.stop_waker : nullptr;
}

int ConnectCamera(ViewerState& vs, Socket* out) {
  const Waker* waker = StopWakerFor(vs);
  char host[decltype(vs.host)::kSize];
  {
    CsGuard guard(HostLock());
    vs.host.Read(host, sizeof host);
  }
  uint32_t addr_be = 0;
  if (!ParseDottedAddress(host, &addr_be)) {
    char official[decltype(vs.host)::kSize];
    if (!LookupHost(host, &addr_be, official, sizeof official, kLookupTimeoutMs, waker)) {
      return kLinkFailure;
    }
    CsGuard guard(HostLock());
    // Only the name that was looked up is replaced, not a host a script set meanwhile.
    char now[decltype(vs.host)::kSize];
    vs.host.Read(now, sizeof now);
    if (std::strcmp(now, host) == 0) WriteBackHost(vs, official);
  }
  *out = kInvalidSocket;
  const Socket s = TcpSocket();
  *out = s;
  if (s == kInvalidSocket) return kLinkFailure;
  const uint16_t port = static_cast<uint16_t>(vs.port.load() & 0xFFFF);
  return ConnectWithin(s, addr_be, port, kConnectTimeoutMs, waker) == 0 ? kLinkConnected
                                                                        : kLinkFailure;
}

int SendAll(const void* data, Socket s, uint32_t length) {
  if (length == 0) return kLinkFailure;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t sent = 0;
  while (sent < length) {
    const int n = Send(s, p + sent, length - sent);
    if (n <= 0) return kLinkFailure;
    sent += static_cast<uint32_t>(n);
  }
  return kLinkSent;
}

int CameraGet(ViewerState& vs, Socket s, const char* path, char** reply) {
  const Waker* waker = StopWakerFor(vs);
  const int ready = WaitWritable(s, 1000);
  if (ready == 0) return kLinkNotReady;
  if (ready < 0) return kLinkFailure;

  char authorization[decltype(vs.authorization)::kSize];
  vs.authorization.Read(authorization, sizeof authorization);
  char request[kCameraGetBufferSize] = {};
  const size_t length = FormatCommandRequest(request, sizeof request, path, authorization);
  const int sent = SendAll(request, s, static_cast<uint32_t>(length));
  if (sent != kLinkSent) return sent;

  // A camera that accepts and never answers must not hold the window thread: the reply gets a
  // bounded wait, cut short by a Stop, and then counts as missing.
  if (WaitReadableOrWoken(s, waker, kReplyWaitMs * 1000) != 1) return kLinkSent;
  char block[kCameraGetBufferSize];
  const int count = Receive(s, block, sizeof block);
  if (count > 0) {
    char* copy = new char[static_cast<size_t>(count) + 1]();
    std::memcpy(copy, block, strnlen(block, static_cast<size_t>(count)));
    *reply = copy;
  }
  return kLinkSent;
}

void FreeReply(char*& reply) {
  delete[] reply;
  reply = nullptr;
}

}  // namespace ovix
