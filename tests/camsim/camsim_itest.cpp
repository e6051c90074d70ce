// The simulated camera on loopback, driven by plain POSIX clients: the video stream and its
// layout, stream numbers and close requests, commands, credentials, the request log, every
// injected fault, the audio service, and a prompt Stop. Also runs the program once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <numbers>
#include <sstream>
#include <thread>

#include "apps/camsim/audio_source.h"
#include "apps/camsim/camsim.h"
#include "apps/camsim/frame_stamp.h"
#include "apps/camsim/request.h"
#include "media/byte_order.h"
#include "state/stream_frame_header.h"
#include "tests/camsim/ima_samples.h"
#include "tests/common/external_program.h"
#include "tests/common/program_run.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

constexpr int kIoTimeoutMs = 5000;  // every client receive gives up after this
constexpr int kWaitMs = 5000;       // state waits
// The largest payload the client accepts, so a corrupt length field cannot make it allocate
// without limit.
constexpr size_t kMaxFrameBytes = 1 << 20;

// Sets the receive and send limits, so a test waiting for data fails rather than hangs when the
// simulator stops sending.
void SetTimeouts(int fd) {
  timeval tv{kIoTimeoutMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// addr is parsed by inet_pton, so it must be a dotted IPv4 address, not a host name.
sockaddr_in Loopback(uint16_t port, const char* addr = "127.0.0.1") {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, addr, &sa.sin_addr);
  return sa;
}

// A TCP client with bounded waits.
class Client {
 public:
  // Connects at once; a refused connection is recorded rather than asserted, so a test can check
  // that nothing listens.
  explicit Client(uint16_t port, const char* addr = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    SetTimeouts(fd_);
    sockaddr_in sa = Loopback(port, addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }

  bool Send(const std::string& text) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, and a partial
    // send counts as a failure.
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  // Exactly n bytes appended to *out; false at the end of the stream, an error or a time-out.
  bool ReadExact(size_t n, std::vector<uint8_t>* out) {
    // After a short read the vector is trimmed back to the bytes that actually arrived.
    size_t start = out->size();
    out->resize(start + n);
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(fd_, out->data() + start + got, n - got, 0);
      if (r <= 0) {
        out->resize(start + got);
        return false;
      }
      got += static_cast<size_t>(r);
    }
    return true;
  }
  bool ReadFrame(std::vector<uint8_t>* frame) {
    frame->clear();
    // A frame is a 40-byte header whose payload length says how many bytes follow; both end up in
    // one vector, so the JPEG starts at index 40.
    if (!ReadExact(40, frame)) return false;
    uint32_t payload = StreamFrameHeader(frame->data()).PayloadLength();
    if (payload > kMaxFrameBytes) return false;
    return ReadExact(payload, frame);
  }
  // Everything up to the peer's close.
  std::string ReadToEnd() {
    std::string all;
    char buf[4096];
    // The iteration cap bounds the loop, and each receive also gives up after kIoTimeoutMs.
    for (int i = 0; i < 10000; ++i) {
      ssize_t r = recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) break;
      all.append(buf, static_cast<size_t>(r));
    }
    return all;
  }
  // True when the peer closed without sending anything (first receive returns 0).
  bool ClosedSilently() {
    char c;
    // False both when a byte arrives and when the receive times out.
    return recv(fd_, &c, 1, 0) == 0;
  }
  // True when nothing arrives within ms.
  bool QuietFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // poll returns 0 only when the time passes with nothing readable; a close also counts as
    // readable, so a closed socket is not quiet.
    return poll(&p, 1, ms) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Sends one request on a new connection and returns everything sent back before the close;
// commands that get no reply give an empty string.
std::string Request(uint16_t port, const std::string& text) {
  Client c(port);
  EXPECT_TRUE(c.connected());
  EXPECT_TRUE(c.Send(text));
  return c.ReadToEnd();
}

// Opens a stream with an empty account, password and cookie, which a simulator started without
// credentials accepts.
const std::string kOpenStream = "GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n";

// Text records are 34 bytes: byte 0 is the text length, capped here at 30, byte 2 is the alignment
// checked below, and the text starts at byte 4.
std::string OverlayTextAt(const std::vector<uint8_t>& frame, int record) {
  const uint8_t* t = &frame[StreamFrameHeader::kOverlayOffset + 34 * record];
  return std::string(reinterpret_cast<const char*>(t + 4), std::min<int>(t[0], 30));
}

CamsimRegion RegionAt(const std::vector<uint8_t>& frame, int record) {
  // Region records are 10 bytes each and start after the four text records (4 × 34 = 136 bytes): a
  // presence flag, a colour, then four little-endian 16-bit coordinates.
  const uint8_t* r = &frame[StreamFrameHeader::kOverlayOffset + 136 + 10 * record];
  return {r[0] != 0, r[1], ReadLe16(r + 2), ReadLe16(r + 4), ReadLe16(r + 6), ReadLe16(r + 8)};
}

// A small picture at 50 fps keeps frames short and frequent, so tests that read many frames finish
// quickly.
CamsimOptions Small() {
  CamsimOptions o;
  o.width = 160;
  o.height = 120;
  o.fps = 50;
  return o;
}

class CamsimTest : public ::testing::Test {
 protected:
  // Fails the test unless the camera starts and reports a nonzero listening port.
  void Start(const CamsimOptions& o) {
    std::string error;
    ASSERT_TRUE(cam_.Start(o, &error)) << error;
    ASSERT_NE(cam_.port(), 0);
  }
  // Stop runs at the end of every test, including tests that already stopped the camera
  // themselves.
  void TearDown() override { cam_.Stop(); }
  // The simulator updates its status on its own threads after a client has its reply, so tests
  // wait for a state rather than read it at once.
  bool Wait(const std::function<bool(const CamsimStatus&)>& pred) {
    return cam_.WaitUntil(pred, kWaitMs);
  }

  Camsim cam_;
};

// --- Video stream -------------------------------------------------------------------------

TEST_F(CamsimTest, StreamFramesFollowTheWireLayout) {
  CamsimOptions o = Small();
  o.width = 320;
  o.height = 240;
  // picture_format 4 must come back unchanged in each frame header.
  o.picture_format = 4;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> f;
  // Info carries the frame number, counting from 1 within the stream.
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(c.ReadFrame(&f));
    const uint32_t payload = StreamFrameHeader(f.data()).PayloadLength();
    EXPECT_EQ(StreamFrameHeader(f.data()).Marker(), '*');
    EXPECT_EQ(StreamFrameHeader(f.data()).JpegLength(), payload);
    EXPECT_EQ(StreamFrameHeader(f.data()).Width(), 320);
    EXPECT_EQ(StreamFrameHeader(f.data()).Height(), 240);
    EXPECT_EQ(StreamFrameHeader(f.data()).Info(), n);
    // The payload is the JPEG itself, beginning with the FF D8 start-of-image marker.
    EXPECT_EQ(f[40], 0xFF);
    EXPECT_EQ(f[41], 0xD8);
    EXPECT_TRUE(StreamFrameHeader(f.data()).HasOverlay());
    EXPECT_EQ(StreamFrameHeader(f.data()).PictureFormat(), 4);
    EXPECT_EQ(StreamFrameHeader(f.data()).StreamNumber(), 1) << "first stream of the run";
    EXPECT_EQ(StreamFrameHeader(f.data()).UsersOnline(), 1) << "one viewer";

    // Record 0 is a 19-character clock text, aligned to the left.
    EXPECT_EQ(OverlayTextAt(f, 0).size(), 19u) << "clock text";
    EXPECT_EQ(f[StreamFrameHeader::kOverlayOffset + 2], 0) << "clock left-aligned";
    EXPECT_EQ(OverlayTextAt(f, 1), "Stream 1 320x240");
    EXPECT_EQ(f[StreamFrameHeader::kOverlayOffset + 34 + 2], 1) << "right-aligned";
    EXPECT_EQ(OverlayTextAt(f, 2), "MD 15 15");
    EXPECT_EQ(f[StreamFrameHeader::kOverlayOffset + 68 + 2], 2) << "centred";
    EXPECT_EQ(OverlayTextAt(f, 3), "LAN users 1");
    // Regions 0 and 1 are present by default and region 2 is not.
    EXPECT_TRUE(RegionAt(f, 0).present);
    EXPECT_TRUE(RegionAt(f, 1).present);
    EXPECT_FALSE(RegionAt(f, 2).present);

    int w = 0, h = 0, subsamp = -1, cs = -1;
    // The JPEG must decode in full at the header's size with 4:2:0 chroma.
    ASSERT_EQ(0, tjDecompressHeader3(tj, &f[40], payload, &w, &h, &subsamp, &cs));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(subsamp, TJSAMP_420);
    std::vector<uint8_t> rgb(320 * 240 * 3);
    EXPECT_EQ(0, tjDecompress2(tj, &f[40], payload, rgb.data(), 320, 0, 240, TJPF_RGB, 0));
  }
  tjDestroy(tj);
  // Only the open request is logged; frames sent add no entries.
  EXPECT_EQ(cam_.RequestLog(), std::vector<std::string>{kOpenStream});
}

TEST_F(CamsimTest, MotionMarkComesPeriodically) {
  CamsimOptions o = Small();
  o.motion_every_ms = 100;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  std::vector<uint8_t> f;
  int marked = 0, plain = 0;
  // Reads until at least two frames of each kind have come, capped at 200; at 50 fps with a mark
  // every 100 ms, both kinds turn up well within that.
  for (int i = 0; i < 200 && (marked < 2 || plain < 2); ++i) {
    ASSERT_TRUE(c.ReadFrame(&f));
    (StreamFrameHeader(f.data()).MotionMark() == 1 ? marked : plain)++;
    // The mark is only ever 0 or 1.
    EXPECT_LE(StreamFrameHeader(f.data()).MotionMark(), 1);
  }
  EXPECT_GE(marked, 2);
  EXPECT_GE(plain, 2);
}

TEST_F(CamsimTest, EachStreamGetsItsNumberAndACloseEndsOnlyThatStream) {
  Start(Small());
  Client a(cam_.port()), b(cam_.port());
  std::vector<uint8_t> f;
  ASSERT_TRUE(a.Send(kOpenStream));
  ASSERT_TRUE(a.ReadFrame(&f));
  // The first stream opened is number 1 and the second is number 2.
  EXPECT_EQ(StreamFrameHeader(f.data()).StreamNumber(), 1);
  ASSERT_TRUE(b.Send(kOpenStream));
  ASSERT_TRUE(b.ReadFrame(&f));
  EXPECT_EQ(StreamFrameHeader(f.data()).StreamNumber(), 2);
  EXPECT_EQ(StreamFrameHeader(f.data()).UsersOnline(), 2) << "users online";
  EXPECT_EQ(OverlayTextAt(f, 3), "LAN users 2");

  // A number no stream has changes nothing; the close form without credential names stream 1.
  EXPECT_EQ(Request(cam_.port(), "GET /cgi-bin/StreamVideoClose9 webcamPWD=\r\n\r\n"), "");
  // Closing stream 1 ends only that connection; the request itself gets no reply.
  EXPECT_EQ(Request(cam_.port(), "GET /cgi-bin/StreamVideoClose1 webcamPWD=\r\n\r\n"), "");
  bool ended = false;
  // Frames already in flight may still arrive, so reading goes on for up to 500 frames until the
  // stream ends.
  for (int i = 0; i < 500 && !ended; ++i) ended = !a.ReadFrame(&f);
  EXPECT_TRUE(ended);
  // Stream 2 keeps flowing after stream 1 is closed.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(b.ReadFrame(&f));
    EXPECT_EQ(StreamFrameHeader(f.data()).StreamNumber(), 2);
  }
  // The stream's open flag is cleared after its socket closes, so this waits rather than reads at
  // once.
  ASSERT_TRUE(Wait([](const CamsimStatus& s) { return !s.streams.empty() && !s.streams[0].open; }));
  CamsimStatus s = cam_.Status();
  // Both close requests are recorded in order, including the one for stream 9, which does not
  // exist.
  EXPECT_EQ(s.closes, (std::vector<int>{9, 1}));
  EXPECT_EQ(s.streams[0].end_reason, "closed by request");
  EXPECT_TRUE(s.streams[1].open);
  EXPECT_EQ(cam_.StreamCloses(), (std::vector<int>{9, 1}));

  // A new connection gets a new number.
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  ASSERT_TRUE(c.ReadFrame(&f));
  // Numbers keep counting up: a closed stream's number is not reused.
  EXPECT_EQ(StreamFrameHeader(f.data()).StreamNumber(), 3);
}

// --- Commands -----------------------------------------------------------------------------

TEST_F(CamsimTest, TargetLuminanceAndMotorRequestsAreAnswered) {
  CamsimOptions o = Small();
  o.target_y = 96;
  Start(o);
  struct Step {
    std::string path, reply;
  };
  // The steps run in order and each depends on the state the one before left: set changes the
  // current value, default reports the configured 96, 999 is clamped to 255, and reset or default
  // restore 96.
  const Step steps[] = {
      {"getTargetY.cgi?default", "vga=96\r\n"},
      {"getTargetY.cgi", "vga=96\r\n"},
      {"setTargetY.cgi?y=120", "vga=120\r\n"},
      {"getTargetY.cgi", "vga=120\r\n"},
      {"getTargetY.cgi?default", "vga=96\r\n"},
      {"setTargetY.cgi?y=999", "vga=255\r\n"},
      {"setTargetY.cgi?y=reset", "vga=96\r\n"},
      {"setTargetY.cgi?y=7", "vga=7\r\n"},
      {"setTargetY.cgi?y=default", "vga=96\r\n"},
      {"Motor-left", "OK\r\n"},
      {"Motor-up", "OK\r\n"},
      {"Motor-cruise", "OK\r\n"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    EXPECT_EQ(Request(cam_.port(), "GET /cgi-bin/" + s.path + "\r\n\r\n"), s.reply);
  }
  CamsimStatus st = cam_.Status();
  // Motor commands are recorded without the Motor- prefix; left and up move pan and tilt below
  // zero, and cruise sets a flag.
  EXPECT_EQ(st.motor_commands, (std::vector<std::string>{"left", "up", "cruise"}));
  EXPECT_LT(st.pan, 0);
  EXPECT_LT(st.tilt, 0);
  EXPECT_TRUE(st.cruise);
  // center brings pan and tilt back to zero and stops the cruise.
  EXPECT_EQ(Request(cam_.port(), "GET /cgi-bin/Motor-center\r\n\r\n"), "OK\r\n");
  st = cam_.Status();
  EXPECT_EQ(st.pan, 0);
  EXPECT_EQ(st.tilt, 0);
  EXPECT_FALSE(st.cruise);
  // Every request is logged, including queries that changed nothing: the twelve steps and the
  // center.
  EXPECT_EQ(st.requests.size(), std::size(steps) + 1);
  EXPECT_EQ(st.requests[0], "GET /cgi-bin/getTargetY.cgi?default\r\n\r\n");
}

// Mean luma of a stream frame's picture.
double MeanLuma(const std::vector<uint8_t>& frame) {
  // Decodes the picture to grayscale and averages it; returns -1 when the JPEG does not decode, a
  // value no real mean can have.
  tjhandle tj = tjInitDecompress();
  // Everything after the 40-byte header is the JPEG.
  const auto payload = static_cast<unsigned long>(frame.size() - 40);
  int w = 0, h = 0, subsamp = 0, cs = 0;
  std::vector<uint8_t> gray;
  double sum = -1;
  if (tjDecompressHeader3(tj, &frame[40], payload, &w, &h, &subsamp, &cs) == 0) {
    gray.resize(static_cast<size_t>(w) * h);
    if (tjDecompress2(tj, &frame[40], payload, gray.data(), w, 0, h, TJPF_GRAY, 0) == 0) {
      sum = 0;
      for (uint8_t v : gray) sum += v;
      sum /= static_cast<double>(gray.size());
    }
  }
  tjDestroy(tj);
  return sum;
}

TEST_F(CamsimTest, SceneBrightnessFollowsTheTargetLuminance) {
  CamsimOptions o = Small();
  o.target_y = 96;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  std::vector<uint8_t> f;
  ASSERT_TRUE(c.ReadFrame(&f));
  const double at_default = MeanLuma(f);
  ASSERT_GT(at_default, 0);
  // Frames already on their way show the old target; the change arrives within a few frames.
  auto mean_after = [&](const std::string& path, const std::function<bool(double)>& shows) {
    EXPECT_NE(Request(cam_.port(), "GET /cgi-bin/" + path + "\r\n\r\n"), "");
    double mean = -1;
    // Stops at the first frame that shows the change, or after 100 frames or a failed read, and
    // returns the last mean seen.
    for (int n = 0; n < 100 && c.ReadFrame(&f); ++n) {
      mean = MeanLuma(f);
      if (shows(mean)) break;
    }
    return mean;
  };
  // The thresholds sit well inside the change asked for: 196 and 16 against a default of 96.
  const double brighter =
      mean_after("setTargetY.cgi?y=196", [&](double m) { return m > at_default + 50; });
  EXPECT_GT(brighter, at_default + 50);
  const double darker =
      mean_after("setTargetY.cgi?y=16", [&](double m) { return m < at_default - 40; });
  EXPECT_LT(darker, at_default - 40);
  const double reset =
      mean_after("setTargetY.cgi?y=reset", [&](double m) { return std::abs(m - at_default) < 15; });
  EXPECT_NEAR(reset, at_default, 15);
}

TEST_F(CamsimTest, MotionCommandsMoveTheRegionMarksInTheOverlay) {
  CamsimOptions o = Small();
  // The camera requires this Basic credential, and the same string is sent with the stream open
  // and each command below.
  o.auth = "dXNlcjpwdw==";
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(
      c.Send("GET /cgi-bin/Stream?Video Authorization: Basic dXNlcjpwdw==?webcamPWD=\r\n\r\n"));
  std::vector<uint8_t> f;
  ASSERT_TRUE(c.ReadFrame(&f));
  EXPECT_FALSE(RegionAt(f, 2).present);

  // Commands carry the credential after the command text and end with a blank line.
  const std::string cred = "Authorization: Basic dXNlcjpwdw== \r\n\r\n";
  // Sets region 2 to the box from 10,20 to 100,120.
  EXPECT_EQ(Request(cam_.port(), "vz483-md 0002 0000 0010 0020 0100 0120 " + cred), "");
  // Sets region 0 to the box from 5,6 to 7,8.
  EXPECT_EQ(Request(cam_.port(), "vz483-md 0000 0040 0005 0006 0007 0008 " + cred), "");
  // Sensitivity 07 05 must show in the overlay's third text and in the status.
  EXPECT_EQ(Request(cam_.port(), "vz483-md-sensitivity0705 " + cred), "");
  // Another credential: refused, region 3 stays absent.
  EXPECT_EQ(Request(cam_.port(),
                    "vz483-md 0003 0000 0001 0001 0002 0002 Authorization: Basic eA== \r\n\r\n"),
            "");
  // The stream open plus four commands make five logged requests, one of them rejected.
  ASSERT_TRUE(
      Wait([](const CamsimStatus& s) { return s.requests.size() == 5 && s.rejected == 1; }));

  bool seen = false;
  // Overlay changes reach the stream only after frames already queued, so up to 200 frames are
  // read until the new state shows.
  for (int i = 0; i < 200 && !seen; ++i) {
    ASSERT_TRUE(c.ReadFrame(&f));
    seen = OverlayTextAt(f, 2) == "MD 07 05" && RegionAt(f, 2).present;
  }
  ASSERT_TRUE(seen);
  CamsimRegion r2 = RegionAt(f, 2), r0 = RegionAt(f, 0);
  EXPECT_EQ(r2.colour, 2);
  EXPECT_EQ((std::array<int, 4>{r2.x1, r2.y1, r2.x2, r2.y2}),
            (std::array<int, 4>{10, 20, 100, 120}));
  EXPECT_EQ((std::array<int, 4>{r0.x1, r0.y1, r0.x2, r0.y2}), (std::array<int, 4>{5, 6, 7, 8}));
  EXPECT_FALSE(RegionAt(f, 3).present);
  CamsimStatus s = cam_.Status();
  EXPECT_EQ(s.sensitivity, (std::array<int, 2>{7, 5}));
  EXPECT_FALSE(s.regions[3].present);
}

// --- Credentials --------------------------------------------------------------------------

TEST_F(CamsimTest, RequestsWithOtherCredentialsGetTheConnectionClosed) {
  CamsimOptions o = Small();
  o.account = "admin";
  o.password = "secret";
  o.auth = "YWRtaW46c2VjcmV0";
  o.cookie = "k1";
  Start(o);
  struct Case {
    const char* name;
    std::string request;
    bool frames;
  };
  const Case cases[] = {
      {"basic",
       "GET /cgi-bin/Stream?Video Authorization: Basic YWRtaW46c2VjcmV0?webcamPWD=k1\r\n\r\n",
       true},
      {"account", "GET /cgi-bin/Stream?Video?Acc=admin?Pwd=secret?webcamPWD=k1\r\n\r\n", true},
      {"other basic", "GET /cgi-bin/Stream?Video Authorization: Basic eDp5?webcamPWD=k1\r\n\r\n",
       false},
      {"other password", "GET /cgi-bin/Stream?Video?Acc=admin?Pwd=x?webcamPWD=k1\r\n\r\n", false},
      {"other cookie", "GET /cgi-bin/Stream?Video?Acc=admin?Pwd=secret?webcamPWD=k2\r\n\r\n",
       false},
      {"no credential", "GET /cgi-bin/Stream?Video?webcamPWD=k1\r\n\r\n", false},
  };
  int refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(cam_.port());
    ASSERT_TRUE(client.Send(c.request));
    // An accepted request streams at once; a refused one is closed without a single byte.
    if (c.frames) {
      std::vector<uint8_t> f;
      EXPECT_TRUE(client.ReadFrame(&f));
    } else {
      EXPECT_TRUE(client.ClosedSilently());
      ++refused;
    }
  }
  // A motor command with the wrong credential is also closed silently, and its command is not
  // carried out.
  EXPECT_TRUE(
      Request(cam_.port(), "GET /cgi-bin/Motor-up Authorization: Basic eDp5 \r\n\r\n").empty());
  ++refused;
  // The rejected count is updated on the camera's threads, so it is waited for.
  ASSERT_TRUE(Wait([&](const CamsimStatus& s) { return s.rejected == uint64_t(refused); }));
  CamsimStatus s = cam_.Status();
  EXPECT_TRUE(s.motor_commands.empty());
  ASSERT_EQ(s.requests.size(), std::size(cases) + 1);
  // Refused requests are still logged, verbatim and in order.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(s.requests[i], cases[i].request);
}

// --- Log ----------------------------------------------------------------------------------

TEST_F(CamsimTest, LogFileHoldsEveryRequestEscaped) {
  char path[] = "/tmp/ovix_camsim_log_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  CamsimOptions o = Small();
  o.log_path = path;
  // Port 0 has the audio service listen on a port chosen at start, read back with audio_port().
  o.audio_port = 0;
  Start(o);
  // A tab, a backslash, a control byte and a non-ASCII byte must be escaped in the log file but
  // kept raw in RequestLog.
  const std::string odd = std::string("GET /cgi-bin/x\ty\\z\x01\xe9 \r\n\r\n");
  Request(cam_.port(), "GET /cgi-bin/Motor-down\r\n\r\n");
  Request(cam_.port(), odd);
  Request(cam_.port(), "vz483-md-sensitivity1010 \r\n\r\n");
  int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  SetTimeouts(u);
  sockaddr_in to = Loopback(cam_.audio_port());
  sendto(u, "AUDIO", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  char buf[2048];
  // One AUDIO datagram gets a full 1032-byte answer and is logged too, so the file holds TCP and
  // UDP requests together.
  EXPECT_EQ(recv(u, buf, sizeof buf, 0), 1032);
  close(u);
  // The file is read only after the three TCP requests are seen and the camera is stopped.
  ASSERT_TRUE(Wait([](const CamsimStatus& s) { return s.requests.size() == 3; }));
  cam_.Stop();

  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(path);
  // Escapes use backslash forms and two upper-case hex digits for other bytes, as in \x01 and
  // \xE9.
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /cgi-bin/Motor-down\\r\\n\\r\\n",
                                             "GET /cgi-bin/x\\ty\\\\z\\x01\\xE9 \\r\\n\\r\\n",
                                             "vz483-md-sensitivity1010 \\r\\n\\r\\n", "AUDIO"}));
  EXPECT_EQ(cam_.RequestLog()[1], odd);
  EXPECT_EQ(cam_.AudioRequestLog(), std::vector<std::string>{"AUDIO"});
}

// --- For measuring other players -----------------------------------------------------------

// The same pictures as HTTP multipart, each carrying its frame number in the picture, and a send
// log line per frame in order on a clock that only goes forward.
TEST_F(CamsimTest, MultipartStreamCarriesStampedPicturesAndLogsEachSend) {
  test::TempDir dir("ovix-camsim");
  const std::string log = (dir.path() / "sent.txt").string();
  CamsimOptions o = Small();
  o.width = 320;
  o.height = 240;
  o.stamp = true;
  o.send_log_path = log;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send("GET /stream.mjpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::vector<uint8_t> bytes;
  // Reads one byte at a time so that nothing past the blank line is taken, giving up after 4096
  // bytes.
  auto read_head = [&](std::string* head) {  // up to and with the blank line
    head->clear();
    std::vector<uint8_t> one;
    while (head->size() < 4096 && head->find("\r\n\r\n") == std::string::npos) {
      one.clear();
      if (!c.ReadExact(1, &one)) return false;
      *head += static_cast<char>(one[0]);
    }
    return true;
  };
  std::string head;
  ASSERT_TRUE(read_head(&head));
  // The reply starts with an HTTP/1.0 status line, even though the request said HTTP/1.1.
  EXPECT_EQ(head.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"),
            std::string::npos);
  tjhandle tj = tjInitDecompress();
  std::vector<uint32_t> pixels(320 * 240);
  for (uint16_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(read_head(&head));
    EXPECT_EQ(head.rfind("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ", 0), 0u) << head;
    // Content-Length is the last header line, so its number follows the last space, and stoul
    // stops at the CR after it.
    const size_t length = std::stoul(head.substr(head.rfind(' ') + 1));
    bytes.clear();
    // Each part is followed by CRLF before the next boundary.
    ASSERT_TRUE(c.ReadExact(length + 2, &bytes));
    EXPECT_EQ(bytes[length], '\r');
    EXPECT_EQ(bytes[length + 1], '\n');
    // Decoded to 32-bit BGRX pixels so that each row can be passed to ReadStamp as uint32 values.
    ASSERT_EQ(0, tjDecompress2(tj, bytes.data(), length, reinterpret_cast<uint8_t*>(pixels.data()),
                               320, 0, 240, TJPF_BGRX, 0));
    // The stamp is read from row 120, the middle of the 240-row picture, and must equal the
    // frame's number.
    EXPECT_EQ(camsim::ReadStamp(pixels.data() + 120 * 320, 320), n);
  }
  tjDestroy(tj);
  ASSERT_TRUE(Wait([](const CamsimStatus& s) { return s.frames_sent >= 3; }));
  cam_.Stop();
  std::ifstream in(log);
  // Each send log line holds the stream number, the frame number and a time in seconds that must
  // rise from one line to the next.
  unsigned stream = 0, number = 0;
  double seconds = 0, before = 0;
  for (unsigned want = 1; want <= 3; ++want) {
    ASSERT_TRUE(in >> stream >> number >> seconds) << "line " << want;
    EXPECT_EQ(stream, 1u);
    EXPECT_EQ(number, want);
    EXPECT_GT(seconds, before);
    before = seconds;
  }
}

TEST_F(CamsimTest, MultipartStreamNeedsACameraWithoutCredentials) {
  CamsimOptions o = Small();
  o.account = "admin";
  o.password = "secret";
  Start(o);
  Client c(cam_.port());
  // With an account set, the multipart path is closed without any reply.
  ASSERT_TRUE(c.Send("GET /stream.mjpg HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(c.ClosedSilently());
}

// --- Faults -------------------------------------------------------------------------------

TEST_F(CamsimTest, DropAfterClosesFaultedStreamsOnly) {
  CamsimOptions o = Small();
  o.drop_after = 3;
  // Only the first stream opened is faulted, and it is dropped after three frames.
  o.fault_streams = 1;
  Start(o);
  std::vector<uint8_t> f;
  {
    Client c(cam_.port());
    ASSERT_TRUE(c.Send(kOpenStream));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.ReadFrame(&f));
    EXPECT_TRUE(c.ClosedSilently());
  }
  Client c2(cam_.port());
  ASSERT_TRUE(c2.Send(kOpenStream));
  // Six frames, twice the drop limit, show that the second stream is not cut.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(c2.ReadFrame(&f)) << "second stream is not faulted";
  ASSERT_TRUE(Wait([](const CamsimStatus& s) { return !s.streams[0].open; }));
  EXPECT_EQ(cam_.Status().streams[0].end_reason, "drop");
  EXPECT_EQ(cam_.Status().streams[0].frames_sent, 3u);
}

TEST_F(CamsimTest, BadMarkerAndOversizeFramesComeAtTheirNumber) {
  struct Case {
    const char* name;
    int bad_marker_at, oversize_at;
  };
  // Each case faults frame 2 in one way; 0 means that fault is off.
  for (const Case& k : {Case{"bad marker", 2, 0}, Case{"oversize", 0, 2}}) {
    SCOPED_TRACE(k.name);
    CamsimOptions o = Small();
    o.bad_marker_at = k.bad_marker_at;
    o.oversize_at = k.oversize_at;
    Start(o);
    Client c(cam_.port());
    ASSERT_TRUE(c.Send(kOpenStream));
    std::vector<uint8_t> f;
    for (uint32_t n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(c.ReadFrame(&f));
      EXPECT_EQ(StreamFrameHeader(f.data()).Info(), n);
      const bool faulty = n == 2;
      // Only frame 2 of the bad-marker case lacks the '*' marker.
      EXPECT_EQ(StreamFrameHeader(f.data()).Marker() == '*', !(faulty && k.bad_marker_at));
      const uint32_t payload = StreamFrameHeader(f.data()).PayloadLength();
      // The oversized frame is larger than the bound the normal frames keep, but still limited.
      if (faulty && k.oversize_at) {
        EXPECT_GT(payload, 133080u);
        EXPECT_LT(payload, 140000u) << "bounded";
      } else {
        EXPECT_LE(payload, 133080u);
      }
    }
    // Stopping at the end of each case lets Start run again on the same fixture camera.
    cam_.Stop();
  }
}

TEST_F(CamsimTest, StallHoldsTheStreamUntilStop) {
  CamsimOptions o = Small();
  o.stall_after = 2;
  // After two frames the stream stalls for ten minutes, far longer than the test waits.
  o.stall_ms = 600000;
  o.audio_port = 0;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  std::vector<uint8_t> f;
  ASSERT_TRUE(c.ReadFrame(&f));
  ASSERT_TRUE(c.ReadFrame(&f));
  // Nothing arrives for 300 ms after the second frame, so the stream is stalled.
  EXPECT_TRUE(c.QuietFor(300));
  // Stop must not wait for the stall. The bound only guards against a hang.
  auto stopped = std::async(std::launch::async, [this] { cam_.Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(cam_.running());
  // The stalled stream's socket is closed by Stop.
  EXPECT_FALSE(c.ReadFrame(&f));
}

TEST_F(CamsimTest, StalledStreamResumes) {
  CamsimOptions o = Small();
  o.stall_after = 1;
  o.stall_ms = 200;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  std::vector<uint8_t> f;
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(c.ReadFrame(&f));
    // After the 200 ms pause the stream goes on with the next number and skips none.
    EXPECT_EQ(StreamFrameHeader(f.data()).Info(), n);
  }
}

TEST_F(CamsimTest, TrickledFramesArriveWhole) {
  CamsimOptions o = Small();
  o.width = 320;
  o.height = 240;
  // Frames go out 97 bytes at a time with no pause between pieces, and must still arrive whole and
  // decodable.
  o.trickle_bytes = 97;
  o.trickle_pause_ms = 0;
  Start(o);
  Client c(cam_.port());
  ASSERT_TRUE(c.Send(kOpenStream));
  tjhandle tj = tjInitDecompress();
  std::vector<uint8_t> f;
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(c.ReadFrame(&f));
    EXPECT_EQ(StreamFrameHeader(f.data()).Marker(), '*');
    EXPECT_EQ(StreamFrameHeader(f.data()).Info(), n);
    std::vector<uint8_t> rgb(320 * 240 * 3);
    EXPECT_EQ(0, tjDecompress2(tj, &f[40], f.size() - 40, rgb.data(), 320, 0, 240, TJPF_RGB, 0));
  }
  tjDestroy(tj);
}

// --- Audio --------------------------------------------------------------------------------

class AudioClient {
 public:
  explicit AudioClient(uint16_t port) : to_(Loopback(port)) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    SetTimeouts(fd_);
  }
  ~AudioClient() { close(fd_); }
  // Sends "AUDIO"; the answer, or empty when none came within wait_ms.
  std::vector<uint8_t> Ask(int wait_ms = kIoTimeoutMs) {
    // Waits with poll rather than the socket's own limit, so a test can expect no answer within a
    // shorter time.
    sendto(fd_, "AUDIO", 5, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) != 1) return {};
    std::vector<uint8_t> buf(2048);
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    // A failed receive gives an empty answer, the same as no answer at all.
    buf.resize(n > 0 ? size_t(n) : 0);
    return buf;
  }
  void SendRaw(const std::string& s) {
    sendto(fd_, s.data(), s.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }

 private:
  int fd_;
  sockaddr_in to_;
};

// An answer is an 8-byte header followed by four 256-byte IMA blocks (1032 bytes); the blocks are
// decoded and joined in order.
std::vector<int16_t> DecodeAnswer(const std::vector<uint8_t>& answer) {
  std::vector<int16_t> pcm;
  for (int b = 0; b < 4; ++b) {
    auto d = camsim_test::DecodeImaBlockSamples(&answer[8 + 256 * b]);
    pcm.insert(pcm.end(), d.begin(), d.end());
  }
  return pcm;
}

TEST_F(CamsimTest, AudioAnswersDecodeToAContinuousSweep) {
  CamsimOptions o = Small();
  o.audio_port = 0;
  Start(o);
  ASSERT_NE(cam_.audio_port(), 0);
  camsim::ToneSweep reference;
  AudioClient a(cam_.audio_port());
  std::vector<int16_t> decoded;
  // Four answers to one client, with the first header field counting them from 0.
  for (uint32_t k = 0; k < 4; ++k) {
    std::vector<uint8_t> answer = a.Ask();
    ASSERT_EQ(answer.size(), 1032u);
    EXPECT_EQ(ReadLe32(&answer[0]), k);
    auto pcm = DecodeAnswer(answer);
    decoded.insert(decoded.end(), pcm.begin(), pcm.end());
  }
  std::vector<int16_t> expected(decoded.size());
  // The reference sweep starts from its beginning, so the answers must carry the sweep from its
  // first sample.
  reference.Read(expected.data(), expected.size());
  EXPECT_GE(camsim_test::SnrDb(expected, decoded), 20.0);

  // Another client gets its own signal from the start; a datagram that is not "AUDIO" is
  // logged and not answered.
  AudioClient b(cam_.audio_port());
  // HELLO gets no answer, so the next datagram this client reads is the answer to AUDIO.
  b.SendRaw("HELLO");
  std::vector<uint8_t> first = b.Ask();
  ASSERT_EQ(first.size(), 1032u);
  EXPECT_EQ(ReadLe32(&first[0]), 0u);
  // Six requests in all: four from a, then HELLO and AUDIO from b; five of them were answered.
  ASSERT_TRUE(Wait([](const CamsimStatus& s) { return s.audio_requests.size() == 6; }));
  CamsimStatus s = cam_.Status();
  EXPECT_EQ(s.audio_answers, 5u);
  EXPECT_EQ(s.audio_requests[4], "HELLO");
}

TEST_F(CamsimTest, AudioStopsOrFallsSilentAfterN) {
  struct Case {
    const char* name;
    int stop_after, silent_after;
    std::vector<size_t> sizes;  // answer sizes in order; 0: no answer
  };
  // Sizes are 1032 for a sound answer, 5 for the STOP reply and 0 for no reply; -1 turns a limit
  // off, and silent_after counts replies of both kinds, as the last case shows.
  const Case cases[] = {
      {"stop after 2", 2, -1, {1032, 1032, 5, 5}},
      {"stop at once", 0, -1, {5}},
      {"silent after 2", -1, 2, {1032, 1032, 0, 0}},
      {"silent after a stop", 1, 2, {1032, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CamsimOptions o = Small();
    o.audio_port = 0;
    o.audio_stop_after = c.stop_after;
    o.audio_silent_after = c.silent_after;
    Start(o);
    AudioClient a(cam_.audio_port());
    for (size_t expected : c.sizes) {
      // An expected silence is waited for only 300 ms.
      std::vector<uint8_t> answer = a.Ask(expected ? kIoTimeoutMs : 300);
      ASSERT_EQ(answer.size(), expected);
      if (expected == 5) {
        // The STOP reply is the four letters plus a zero byte, five bytes in all.
        EXPECT_EQ(0, std::memcmp(answer.data(), "STOP", 5));
      }
    }
    // Every request is counted as exactly one of answered, stopped or unanswered.
    ASSERT_TRUE(Wait([&](const CamsimStatus& s) {
      return s.audio_answers + s.audio_stops + s.audio_unanswered == c.sizes.size();
    }));
    cam_.Stop();
    CamsimStatus s = cam_.Status();
    EXPECT_EQ(s.audio_requests.size(), c.sizes.size());
    EXPECT_EQ(s.audio_answers + s.audio_stops + s.audio_unanswered, c.sizes.size());
  }
}

TEST_F(CamsimTest, AudioPlaysAWavFile) {
  char path[] = "/tmp/ovix_camsim_audio_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // 3000 samples of a 441 Hz sine at 11025 Hz, which is exactly 120 cycles.
  std::vector<int16_t> tone(3000);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 441 * i / 11025.0));
  }
  {
    // The header is written by hand here, with fmt directly after WAVE.
    std::string d = "RIFF0000WAVEfmt ";
    auto u16 = [&](uint16_t v) { d.append({char(v & 0xFF), char(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(16), u16(1), u16(1), u32(11025), u32(22050), u16(2), u16(16);
    d += "data";
    u32(static_cast<uint32_t>(tone.size() * 2));
    for (int16_t s : tone) u16(static_cast<uint16_t>(s));
    std::ofstream(path, std::ios::binary) << d;
  }
  CamsimOptions o = Small();
  o.audio_port = 0;
  o.audio_wav = path;
  Start(o);
  // The file is removed right after Start, and the answers still decode to the tone, so the
  // samples were read at start.
  std::remove(path);
  AudioClient a(cam_.audio_port());
  std::vector<int16_t> decoded, expected;
  for (int k = 0; k < 3; ++k) {  // 6060 samples: the file loops twice
    std::vector<uint8_t> answer = a.Ask();
    ASSERT_EQ(answer.size(), 1032u);
    auto pcm = DecodeAnswer(answer);
    decoded.insert(decoded.end(), pcm.begin(), pcm.end());
  }
  // The expected sound wraps round the 3000-sample tone, as the playback loop does.
  for (size_t i = 0; i < decoded.size(); ++i) expected.push_back(tone[i % tone.size()]);
  EXPECT_GE(camsim_test::SnrDb(expected, decoded), 20.0);

  CamsimOptions bad = Small();
  bad.audio_port = 0;
  // A WAV that cannot be read makes Start fail with a message.
  bad.audio_wav = "/nonexistent/ovix.wav";
  Camsim other;
  std::string error;
  EXPECT_FALSE(other.Start(bad, &error));
  EXPECT_FALSE(error.empty());
}

// --- Lifecycle ----------------------------------------------------------------------------

TEST_F(CamsimTest, StopIsPromptWithBusyConnections) {
  CamsimOptions o;  // full size, so an unread stream fills the socket buffers
  o.audio_port = 0;
  // A long request timeout keeps the half-sent and idle connections open until Stop.
  o.request_timeout_ms = 600000;
  Start(o);
  const uint16_t port = cam_.port();
  Client unread(port);
  ASSERT_TRUE(unread.Send(kOpenStream));
  Client half(port);
  ASSERT_TRUE(half.Send("GET /cgi-bin/Mot"));  // never completed
  Client idle(port);                           // sends nothing
  // All three connections are open, and the unread stream has already sent frames, before Stop is
  // tried.
  ASSERT_TRUE(Wait([](const CamsimStatus& s) { return s.connections == 3 && s.frames_sent >= 5; }));

  auto stopped = std::async(std::launch::async, [this] { cam_.Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(cam_.running());
  CamsimStatus s = cam_.Status();
  // Only the connection that opened a stream is listed in streams, and Stop has closed it.
  ASSERT_EQ(s.streams.size(), 1u);
  EXPECT_FALSE(s.streams[0].open);
  Client late(port);
  EXPECT_FALSE(late.connected()) << "listening socket closed";
  cam_.Stop();  // twice is harmless

  // And it starts again.
  Start(Small());
  Client again(cam_.port());
  ASSERT_TRUE(again.Send(kOpenStream));
  std::vector<uint8_t> f;
  EXPECT_TRUE(again.ReadFrame(&f));
}

TEST_F(CamsimTest, BindsOnlyToLoopbackUnlessAllowed) {
  struct Case {
    const char* address;
    bool starts;
  };
  // Nothing is sent to the refused addresses: the check comes before any socket exists.
  const Case cases[] = {{"127.0.0.7", true},  {"127.0.0.1", true},  {"0.0.0.0", false},
                        {"192.0.2.1", false}, {"localhost", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    CamsimOptions o = Small();
    o.bind_address = c.address;
    Camsim cam;
    std::string error;
    EXPECT_EQ(cam.Start(o, &error), c.starts) << error;
    if (c.starts) {
      Client client(cam.port(), c.address);
      ASSERT_TRUE(client.connected());
      ASSERT_TRUE(client.Send(kOpenStream));
      std::vector<uint8_t> f;
      EXPECT_TRUE(client.ReadFrame(&f));
    }
  }
}

TEST_F(CamsimTest, RefusesInvalidOptions) {
  // Each edit makes one option invalid on top of valid settings; a refused start must leave the
  // camera not running.
  const std::vector<std::function<void(CamsimOptions&)>> edits = {
      [](CamsimOptions& o) { o.layout = 411; },
      [](CamsimOptions& o) { o.fps = 0; },
      [](CamsimOptions& o) { o.width = 2; },
      [](CamsimOptions& o) { o.target_y = 300; },
      [](CamsimOptions& o) { o.log_path = "/nonexistent/dir/log"; },
  };
  for (const auto& edit : edits) {
    CamsimOptions o = Small();
    edit(o);
    Camsim cam;
    std::string error;
    EXPECT_FALSE(cam.Start(o, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(cam.running());
  }
}

// --- Program ------------------------------------------------------------------------------

#ifdef OVIX_CAMSIM_EXE
// The program's standard output so far, as lines.
std::vector<std::string> OutputLines(const test::ProgramRun& run) {
  std::vector<std::string> lines;
  std::istringstream in(run.out());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CamsimProgramTest, PrintsItsPortsServesAndEndsOnSigterm) {
  test::TempDir dir("ovix-camsim");
  // Port 0 for both services makes the program choose them and print them as its first two output
  // lines.
  test::ProgramRun p(OVIX_CAMSIM_EXE, dir.path(),
                     {"--port", "0", "--audio-port", "0", "--size", "176x144", "--layout", "422",
                      "--format", "8", "--seconds", "60"},
                     {});
  // Waits up to ten seconds for both lines before parsing them.
  ASSERT_TRUE(test::WaitFor([&] { return test::Lines(p.out()) >= 2; }, 10000)) << p.err();
  const std::vector<std::string> lines = OutputLines(p);
  ASSERT_EQ(lines[0].rfind("port=", 0), 0u);
  ASSERT_EQ(lines[1].rfind("audio_port=", 0), 0u);
  // The numbers follow the prefixes port= (5 characters) and audio_port= (11 characters).
  const uint16_t port = static_cast<uint16_t>(std::stoi(lines[0].substr(5)));
  const uint16_t audio = static_cast<uint16_t>(std::stoi(lines[1].substr(11)));

  Client c(port);
  ASSERT_TRUE(c.Send(kOpenStream));
  std::vector<uint8_t> f;
  ASSERT_TRUE(c.ReadFrame(&f));
  EXPECT_EQ(StreamFrameHeader(f.data()).Width(), 176);
  EXPECT_EQ(StreamFrameHeader(f.data()).Height(), 144);
  EXPECT_EQ(StreamFrameHeader(f.data()).PictureFormat(), 8);
  AudioClient a(audio);
  EXPECT_EQ(a.Ask().size(), 1032u);

  // SIGTERM must end the program with exit code 0 well before its 60 seconds are up.
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.Wait(20000));
  EXPECT_EQ(p.exit_code(), 0);
}

TEST(CamsimProgramTest, RefusesBadFlagsInOneLineAndEndsAfterSeconds) {
  test::TempDir dir("ovix-camsim");
  // Each bad line must end the program with code 2, nothing on standard output and one error line
  // that starts with the program name and names the flag.
  const std::vector<std::vector<std::string>> bad_lines = {
      {"--layout", "444"}, {"--bogus"}, {"--port", "70000"}, {"--size", "640*480"}, {"--fps"},
  };
  for (const auto& args : bad_lines) {
    SCOPED_TRACE(args[0]);
    test::ProgramRun bad(OVIX_CAMSIM_EXE, dir.path(), args, {});
    ASSERT_TRUE(bad.Wait(20000));
    EXPECT_EQ(bad.exit_code(), 2);
    EXPECT_EQ(bad.out(), "");
    EXPECT_EQ(test::Lines(bad.err()), 1) << bad.err();
    EXPECT_EQ(bad.err().rfind("ovix-camsim: ", 0), 0u) << bad.err();
    EXPECT_NE(bad.err().find(args[0]), std::string::npos) << bad.err();
  }
  // With --seconds 1 the program exits 0 on its own, and with no audio port given only the port
  // line is printed.
  test::ProgramRun timed(OVIX_CAMSIM_EXE, dir.path(), {"--port", "0", "--seconds", "1"}, {});
  ASSERT_TRUE(timed.Wait(20000));
  EXPECT_EQ(timed.exit_code(), 0);
  EXPECT_EQ(OutputLines(timed).size(), 1u);
}
#endif

}  // namespace
}  // namespace ovix
