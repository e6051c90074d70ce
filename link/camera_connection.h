#pragma once
// The socket routines every request to the camera goes through: one connection per request to
// host:port of the viewer.
#include <cstdint>

#include "platform/net.h"
#include "state/viewer_state.h"

namespace ovix {

// Result codes of the camera link.
constexpr int kLinkNotReady = 0;  // CameraGet: socket not writable within 1 ms, nothing sent
constexpr int kLinkConnected = 1;
constexpr int kLinkSent = 2;
constexpr int kLinkFailure = 1000;

// A camera that drops the handshake is given up after this long, so a worker in a connection
// attempt never holds Stop for long.
constexpr uint32_t kConnectTimeoutMs = 4000;
// How long CameraGet waits for the first block of the reply before treating it as no reply.
constexpr uint32_t kReplyWaitMs = 3000;
// Size of a one-shot request and of the one reply block that is read.
constexpr uint32_t kCameraGetBufferSize = 2920;

// The wake-up that cuts a camera wait short: the viewer's stop wake-up, so a Stop (also the one
// that comes when the control goes away) ends a connect or a reply wait in progress. None when
// the viewer was stopped before the call began: the stream close sent on the way out and
// commands sent after a Stop keep their full bounds.
const Waker* StopWakerFor(const ViewerState& vs);

// Opens a TCP connection to host:port. host is taken as a dotted IPv4 address, else looked up
// (given up after kLookupTimeoutMs); after a lookup host holds the official name of the host
// (cut to 127 bytes). 1 or 1000. *out receives the socket whenever one was created, connected or
// not (the caller closes it); a failed lookup leaves *out untouched. A Stop during the attempt,
// lookup included, ends it with 1000.
int ConnectCamera(ViewerState& vs, Socket* out);

// Sends all length bytes of data. 2, or 1000 on a send error or when length is 0.
int SendAll(const void* data, Socket s, uint32_t length);

// Sends the camera command "cgi-bin/<path>" on the connected socket s and reads one block of the
// reply. 0 (not writable within 1 ms), 2 (sent) or 1000. With 2 and a reply, *reply points to a
// new NUL-terminated copy of it (cut at its first NUL), allocated with new[]: free it with
// FreeReply. Without a reply within kReplyWaitMs, or when the viewer is stopped meanwhile, *reply
// keeps the caller's value.
int CameraGet(ViewerState& vs, Socket s, const char* path, char** reply);

// Frees a reply of CameraGet and sets the pointer to none; none is allowed.
void FreeReply(char*& reply);

}  // namespace ovix
