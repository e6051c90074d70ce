/*
 * Tries one camera entry the way the viewer connects to it, and reports the result as a
 * ProbeResult plus a sentence for the user. Run turns the entry into a page address and gives it
 * to a control that is never activated, so that the control's viewer state holds the host, port
 * and credentials the link routines use. It then checks the host name, connects, and sends the
 * stream request built from that state. It reads one frame header and then its payload against a
 * single deadline, and sorts what came back into one outcome. Cancel may be called from another
 * thread at any point. It works through the shared cancelled flag and the stop waker that every
 * wait in Run watches.
 */
#include "apps/cameras/camera_probe.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "control/ovix_control.h"
#include "framework/com.h"
#include "link/camera_connection.h"
#include "link/command_sender.h"
#include "link/frame_assembler.h"
#include "link/request_texts.h"
#include "platform/net.h"
#include "state/stream_frame_header.h"
#include "state/viewer_state.h"

namespace ovix {

struct CameraProbe::State {
  // A control that is never activated: its construction defaults and its own reading of the page
  // address give the state the link routines take host, port and credentials from. Its stop
  // wake-up is what Cancel signals.
  COvix control;
  // Run checks this flag before connecting and after a failed connect. A cancel during the socket
  // reads is seen through the stop waker instead.
  std::atomic<bool> cancelled{false};
};

namespace {

using Clock = std::chrono::steady_clock;

// The outcome keeps width and height at 0, so only the picture branch of Run fills them in.
ProbeOutcome Said(ProbeResult result, std::string words) {
  ProbeOutcome o;
  o.result = result;
  o.words = std::move(words);
  return o;
}

// Reads until fill reaches want, the peer closes (0), an error (-1), the deadline (-2) or a
// cancel (-3); the bytes read so far stay counted in *fill.
int ReadUpTo(Socket s, const Waker& cancel, Clock::time_point deadline, uint8_t* buffer,
             uint32_t want, uint32_t* fill) {
  // The loop resumes from *fill, so a second call with a larger want continues after the bytes the
  // first call already read.
  while (*fill < want) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return -2;
    const int ready = WaitReadableOrWoken(
        s, &cancel, static_cast<uint32_t>(std::min<int64_t>(left.count(), 1000000)));
    if (ready == kWoken) return -3;
    if (ready < 0) return -1;
    // The wait slice ended with nothing to read. Loop back to check the deadline again.
    if (ready == 0) continue;
    const int n = Receive(s, buffer + *fill, want - *fill);
    // A Receive result of zero or less is returned unchanged. The bytes already counted in *fill
    // remain valid for the caller.
    if (n <= 0) return n;
    *fill += static_cast<uint32_t>(n);
  }
  // All want bytes are now in the buffer.
  return 1;
}

}  // namespace

CameraProbe::CameraProbe() : state_(new State) {}

CameraProbe::~CameraProbe() {
  delete state_;
}

// The flag is set before the signal so that any phase of Run that does not wait on the waker still
// sees the cancel. The signal makes a blocked ReadUpTo return -3.
void CameraProbe::Cancel() {
  state_->cancelled = true;
  state_->control.state().stop_waker.Signal();
}

ProbeOutcome CameraProbe::Run(const CameraEntry& entry, uint32_t limit_ms) {
  ViewerState& vs = state_->control.state();
  std::string address, why;
  // An entry that cannot form a page address fails before any name lookup or network use, and the
  // reason from BuildPageAddress is passed on.
  if (!BuildPageAddress(entry, &address, &why)) return Said(ProbeResult::kBadEntry, why);
  const std::string where = entry.host + ":" + std::to_string(entry.port);
  // The control takes host, port and credentials from this site's address, so it must be set
  // before ConnectCamera reads the viewer state.
  state_->control.SetClientSite(std::make_shared<PageClientSite>(Bstr::FromUtf8(address)));
  uint32_t addr_be = 0;
  char official[128];
  // A dotted address is tried first and a name lookup only after that. A host that passes neither
  // check ends the probe before any connection is attempted.
  if (!ParseDottedAddress(entry.host.c_str(), &addr_be) &&
      !LookupHost(entry.host.c_str(), &addr_be, official, sizeof official)) {
    return Said(ProbeResult::kUnknownHost, "No computer is known by the name " + entry.host + ".");
  }
  if (state_->cancelled) return Said(ProbeResult::kCancelled, "Cancelled.");
  // The deadline starts after the lookup, so the time spent resolving the name does not count
  // against limit_ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  Socket s = kInvalidSocket;
  // s is closed even on failure, since ConnectCamera may have opened it. A set cancel flag turns
  // the failure into kCancelled rather than kNoAnswer.
  if (ConnectCamera(vs, &s) != kLinkConnected) {
    CloseSocket(s);
    if (state_->cancelled) return Said(ProbeResult::kCancelled, "Cancelled.");
    return Said(ProbeResult::kNoAnswer, "Nothing answers at " + where + ".");
  }
  // The credential fields are copied out of the shared viewer state into local buffers of their
  // own declared sizes before the request is formatted from them.
  char authorization[decltype(vs.authorization)::kSize], account[decltype(vs.account)::kSize],
      password[decltype(vs.password)::kSize], cookie[decltype(vs.cookie)::kSize];
  vs.authorization.Read(authorization, sizeof authorization);
  vs.account.Read(account, sizeof account);
  vs.password.Read(password, sizeof password);
  vs.cookie.Read(cookie, sizeof cookie);
  char request[1024];
  const size_t length =
      FormatStreamRequest(request, sizeof request, authorization, account, password, cookie);
  // A send that fails straight after a successful connect is reported as no answer, with its own
  // wording.
  if (SendAll(request, s, static_cast<uint32_t>(length)) != kLinkSent) {
    CloseSocket(s);
    return Said(ProbeResult::kNoAnswer, "The connection to " + where + " broke at once.");
  }

  // The buffer is sized for a full frame, but the first read asks only for the fixed header.
  std::vector<uint8_t> frame(kFrameBufferSize);
  uint32_t fill = 0;
  int got = ReadUpTo(s, vs.stop_waker, deadline, frame.data(), StreamFrameHeader::kSize, &fill);
  ProbeOutcome outcome;
  if (got == -3) {
    outcome = Said(ProbeResult::kCancelled, "Cancelled.");
  } else if (got != 1 && fill == 0) {
    // No bytes arrived at all. Reaching the deadline (-2) means the peer was silent, while a close
    // or an error means the camera turned the connection away, which is read as refused
    // credentials.
    outcome = got == -2 ? Said(ProbeResult::kSilent,
                               "The camera at " + where + " took the connection but sent nothing " +
                                   "within " + std::to_string(limit_ms / 1000) +
                                   " s: not a camera of this kind, or one that is busy.")
                        : Said(ProbeResult::kRefused,
                               "The camera at " + where +
                                   " closed the connection without a picture: it refused the " +
                                   "account or password.");
  } else if (got != 1) {
    // Part of a header arrived before the stream ended, so the peer speaks something other than
    // this stream.
    outcome = Said(ProbeResult::kNotACamera,
                   "Something answered at " + where + ", but not a camera of this kind.");
  } else {
    uint32_t expected = 0;
    // FrameAfterRead checks the header and sets expected to the payload length. Any step other
    // than kNeedMore or kComplete means the header was rejected.
    const FrameStep step = FrameAfterRead(frame.data(), fill, expected);
    // An "HTTP/" prefix only changes the wording of the message, so that a web server is named as
    // such.
    const bool web = std::memcmp(frame.data(), "HTTP/", 5) == 0;
    if (step != FrameStep::kNeedMore && step != FrameStep::kComplete) {
      outcome = Said(ProbeResult::kNotACamera, std::string(web ? "A web server" : "Something") +
                                                   " answered at " + where +
                                                   ", but not a camera of this kind.");
    } else {
      // This read targets the header plus the payload. When the whole frame already arrived, fill
      // already equals want and the call returns 1 at once.
      got = ReadUpTo(s, vs.stop_waker, deadline, frame.data(), StreamFrameHeader::kSize + expected,
                     &fill);
      // The header is built over the buffer whatever the read returned, but it is only used in the
      // branches below that test the payload.
      const StreamFrameHeader header(frame.data());
      if (got == -3) {
        outcome = Said(ProbeResult::kCancelled, "Cancelled.");
      } else if (got != 1) {
        outcome = Said(ProbeResult::kSilent, "The camera at " + where +
                                                 " began a picture but did not finish it in time.");
      } else if (expected < 2 || header.Payload()[0] != 0xFF || header.Payload()[1] != 0xD8) {
        // The payload must hold at least two bytes and begin with 0xFF 0xD8, the JPEG
        // start-of-image marker.
        outcome = Said(ProbeResult::kNotACamera,
                       "Something answered at " + where + ", but not a camera of this kind.");
      } else {
        outcome = Said(ProbeResult::kPicture, "");
        outcome.width = header.Width();
        outcome.height = header.Height();
        outcome.words = "Picture received (" + std::to_string(outcome.width) + "x" +
                        std::to_string(outcome.height) + ") from " + where + ".";
        // The stream number is stored only when the received frame reaches past the header's fixed
        // fields. Otherwise stream_number keeps its earlier value for CloseStream.
        if (expected + StreamFrameHeader::kSize >= StreamFrameHeader::kFixedFieldsEnd) {
          vs.stream_number.store(header.StreamNumber());
        }
      }
    }
  }
  // Every path that reaches this point, whether it succeeded or failed, closes the socket here.
  CloseSocket(s);
  // The camera keeps a stream it sent pictures on until told: close it as the viewer does.
  if (outcome.result == ProbeResult::kPicture) CloseStream(vs);
  return outcome;
}

}  // namespace ovix
