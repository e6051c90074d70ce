#include "link/stream_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "control/viewer_lifecycle.h"
#include "link/frame_assembler.h"
#include "media/byte_order.h"
#include "platform/sync_test_seams.h"
#include "state/pointer_queue.h"
#include "tests/common/case_name.h"
#include "tests/common/link_rig.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

using test::PrintTo;  // cases show as their names

using test::LinkRig;
using test::ReceivedFrame;

CamsimOptions SmallPictures() {
  CamsimOptions o;
  o.width = 160;
  o.height = 120;
  o.fps = 50;
  o.motion_every_ms = 0;
  return o;
}

// Frames per stream number, in arrival order.
std::map<uint16_t, std::vector<uint32_t>> SequencesByStream(const std::vector<ReceivedFrame>& f) {
  std::map<uint16_t, std::vector<uint32_t>> by;
  for (const auto& frame : f) by[frame.stream_number].push_back(frame.sequence);
  return by;
}

// The camera numbers each stream's frames from 1: every frame taken is there, in order.
void ExpectUnbrokenFrom1(const std::vector<uint32_t>& sequences, const std::string& what) {
  for (size_t i = 0; i < sequences.size(); ++i) {
    ASSERT_EQ(sequences[i], i + 1) << what << ": frame " << i;
  }
}

void ExpectWholePictures(const std::vector<ReceivedFrame>& frames) {
  for (const auto& f : frames) ASSERT_TRUE(f.whole_picture) << "sequence " << f.sequence;
}

struct Credential {
  const char* name;
  const char* authorization;
  const char* account;
  const char* password;
  const char* stream_request;
  const char* close_request;
};

class StreamCredentials : public ::testing::TestWithParam<Credential> {};

TEST_P(StreamCredentials, RequestAndCloseGoOutByteForByte) {
  const Credential& c = GetParam();
  CamsimOptions o = SmallPictures();
  o.auth = c.authorization;
  o.account = c.account;
  o.password = c.password;
  o.cookie = "c00kie";
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  vs->authorization.Assign(c.authorization);
  vs->account.Assign(c.account);
  vs->password.Assign(c.password);
  vs->cookie.Assign("c00kie");
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(3, 10000));
  ASSERT_TRUE(rig.Stop());
  // Ending the receiver closes its stream, naming the stream of the last frame.
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return !s.closes.empty(); }, 5000));
  const CamsimStatus st = sim.Status();
  EXPECT_EQ(st.requests, (std::vector<std::string>{c.stream_request, c.close_request}));
  EXPECT_EQ(st.closes, std::vector<int>{1});
  EXPECT_EQ(st.rejected, 0u);
  EXPECT_EQ(vs->stream_number.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, StreamCredentials,
    ::testing::Values(
        Credential{"Basic", "dXNlcjpwdw==", "", "",
                   "GET /cgi-bin/Stream?Video Authorization: Basic dXNlcjpwdw==?webcamPWD=c00kie"
                   "\r\n\r\n",
                   "GET /cgi-bin/StreamVideoClose1 Authorization: Basic dXNlcjpwdw==?webcamPWD="
                   "c00kie\r\n\r\n"},
        Credential{"Account", "", "user", "pw",
                   "GET /cgi-bin/Stream?Video?Acc=user?Pwd=pw?webcamPWD=c00kie\r\n\r\n",
                   "GET /cgi-bin/StreamVideoClose1 webcamPWD=c00kie\r\n\r\n"}),
    test::CaseName());

struct Healthy {
  const char* name;
  void (*adjust)(CamsimOptions&);
};

class HealthyStream : public ::testing::TestWithParam<Healthy> {};

TEST_P(HealthyStream, FramesArriveWholeInOrderAndNoneIsLost) {
  CamsimOptions o = SmallPictures();
  GetParam().adjust(o);
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(30, 20000));
  const CamsimStatus st = sim.Status();
  EXPECT_EQ(st.streams.size(), 1u);
  EXPECT_TRUE(st.closes.empty());
  ASSERT_TRUE(rig.Stop());
  const auto frames = rig.Frames();
  const auto by = SequencesByStream(frames);
  ASSERT_EQ(by.size(), 1u);
  ExpectUnbrokenFrom1(by.begin()->second, "stream 1");
  ExpectWholePictures(frames);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HealthyStream,
                         ::testing::Values(Healthy{"Plain", [](CamsimOptions&) {}},
                                           // Frames dribbling in, headers split across segments.
                                           Healthy{"Trickle",
                                                   [](CamsimOptions& o) {
                                                     o.trickle_bytes = 97;
                                                     o.trickle_pause_ms = 1;
                                                   }}),
                         test::CaseName());

TEST(StreamCutting, ShortFramesBackToBackAreCutExactly) {
  // Frames far shorter than a kilobyte, one of them a bare header, all in one burst. The header
  // of the seventh begins with "FREE": it would pass for a free buffer, so it is not queued.
  const uint32_t sizes[] = {0, 10, 300, 1, 983, 5};
  std::string script;
  std::vector<uint32_t> want;
  for (uint32_t sequence = 1; sequence <= 24; ++sequence) {
    const uint32_t payload = sizes[sequence % 6];
    std::string f(kFrameHeaderSize + payload, 'p');
    auto* bytes = reinterpret_cast<uint8_t*>(f.data());
    const StreamFrameWriter header(bytes);
    header.SetMarker(StreamFrameHeader::kMarker);
    header.SetPayloadLength(payload);
    header.SetInfo(sequence);
    if (sequence == 7) {
      f.replace(0, 4, "FREE");
    } else {
      want.push_back(sequence);
    }
    script += f;
  }
  test::ScriptedCamera camera(script);
  auto vs = test::NewLinkViewer(camera.port());
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(want.size(), 10000));
  EXPECT_TRUE(test::HoldsFor([&] { return rig.FrameCount() == want.size(); }, 100));
  ASSERT_TRUE(rig.Stop());
  const auto frames = rig.Frames();
  std::vector<uint32_t> got;
  for (const auto& f : frames) {
    got.push_back(f.sequence);
    EXPECT_EQ(f.payload, sizes[f.sequence % 6]) << f.sequence;
  }
  EXPECT_EQ(got, want);
  // One stream, never broken: the only close is the one sent at the end, which the camera's
  // thread takes in after the receiver has stopped.
  EXPECT_TRUE(test::WaitFor(
      [&] {
        return camera.Accepted() == 2 &&
               camera.Received().find("StreamVideoClose") != std::string::npos;
      },
      5000));
  const std::string received = camera.Received();
  EXPECT_EQ(received.rfind("GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n", 0), 0u);
  EXPECT_EQ(received.find("StreamVideoClose"), received.rfind("StreamVideoClose"));
  EXPECT_NE(received.find("StreamVideoClose"), std::string::npos);
  EXPECT_EQ(camera.Accepted(), 2);
}

struct Fault {
  const char* name;
  void (*inject)(CamsimOptions&);
  size_t first_stream_frames;  // frames of the faulty stream that are whole
};

class StreamFault : public ::testing::TestWithParam<Fault> {};

TEST_P(StreamFault, ReceiverRecoversAndClosesTheAbandonedStreamOnce) {
  CamsimOptions o = SmallPictures();
  o.fault_streams = 1;
  GetParam().inject(o);
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  LinkRig rig(vs);
  rig.StartReceiver();
  auto second_stream_frames = [&] {
    size_t n = 0;
    for (const auto& f : rig.Frames()) n += f.stream_number == 2 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(test::WaitFor([&] { return second_stream_frames() >= 10; }, 20000));
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return !s.closes.empty(); }, 5000));
  EXPECT_EQ(sim.Status().closes, std::vector<int>{1});
  EXPECT_EQ(sim.Status().streams.size(), 2u);
  ASSERT_TRUE(rig.Stop());
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return s.closes.size() >= 2; }, 5000));
  EXPECT_EQ(sim.StreamCloses(), (std::vector<int>{1, 2}));

  const auto frames = rig.Frames();
  const auto by = SequencesByStream(frames);
  ASSERT_EQ(by.size(), 2u);
  EXPECT_EQ(by.at(1).size(), GetParam().first_stream_frames);
  ExpectUnbrokenFrom1(by.at(1), "faulty stream");
  ExpectUnbrokenFrom1(by.at(2), "next stream");
  ExpectWholePictures(frames);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFault,
    ::testing::Values(Fault{"Drop", [](CamsimOptions& o) { o.drop_after = 3; }, 3},
                      Fault{"BadMarker", [](CamsimOptions& o) { o.bad_marker_at = 3; }, 2},
                      Fault{"OversizePayload", [](CamsimOptions& o) { o.oversize_at = 3; }, 2}),
    test::CaseName());

TEST(StreamSilence, SixteenSecondsOfSilenceReconnectFifteenDoNot) {
  CamsimOptions o = SmallPictures();
  o.fault_streams = 1;
  o.stall_after = 3;
  o.stall_ms = 600000;  // ends when the stream is closed or the camera stops
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(3, 10000));
  ASSERT_TRUE(test::WaitFor([&] { return vs->hooks.stream_silence_running.load(); }, 10000))
      << "the receiver has seen the silence begin";

  AdvanceTicksForTest(15000);
  EXPECT_TRUE(test::HoldsFor(
      [&] {
        const CamsimStatus s = sim.Status();
        return s.streams.size() == 1 && s.closes.empty();
      },
      300));
  EXPECT_EQ(rig.FrameCount(), 3u);

  AdvanceTicksForTest(1500);
  // The stalled stream's end is recorded by its own thread once the close woke it, which may be
  // after the next stream is under way.
  ASSERT_TRUE(sim.WaitUntil(
      [](const CamsimStatus& s) {
        return s.streams.size() >= 2 && s.streams[1].frames_sent >= 3 && !s.streams[0].open;
      },
      10000));
  EXPECT_EQ(sim.Status().closes, std::vector<int>{1});
  EXPECT_EQ(sim.Status().streams[0].end_reason, "closed by request");
  ASSERT_TRUE(rig.WaitFrames(5, 5000));
  ASSERT_TRUE(rig.Stop());
  const auto by = SequencesByStream(rig.Frames());
  ExpectUnbrokenFrom1(by.at(1), "stalled stream");
  ExpectUnbrokenFrom1(by.at(2), "next stream");
}

TEST(StreamDeadline, AFrameThatNeverEndsBreaksTheStream) {
  // A byte every 100 ms: the silence rule never fires, yet the frame takes minutes.
  CamsimOptions o = SmallPictures();
  o.fault_streams = 1;
  o.trickle_bytes = 1;
  o.trickle_pause_ms = 100;
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return !s.streams.empty(); }, 5000));
  // A few more bytes of the frame each time: it is being received, not silent.
  const auto trickled_more = [&](uint64_t bytes) {
    const uint64_t from = sim.Status().trickled_bytes;
    return sim.WaitUntil([&](const CamsimStatus& s) { return s.trickled_bytes >= from + bytes; },
                         5000);
  };
  ASSERT_TRUE(trickled_more(3));
  // 20 s pass for the frame, never more than about 5 s of silence; at 16 s from its first byte
  // the stream breaks, so the bytes are seen to flow only for the first 10 s.
  for (int i = 0; i < 4; ++i) {
    AdvanceTicksForTest(5000);
    if (i < 2) {
      ASSERT_TRUE(trickled_more(3)) << "after " << (i + 1) * 5 << " s";
    }
  }
  ASSERT_TRUE(sim.WaitUntil(
      [](const CamsimStatus& s) { return s.streams.size() >= 2 && s.streams[1].frames_sent >= 3; },
      10000));
  EXPECT_EQ(sim.Status().closes, std::vector<int>{0}) << "no frame came, so stream number 0";
  ASSERT_TRUE(rig.WaitFrames(3, 5000));
  EXPECT_EQ(vs->stream_trouble.load(), kStreamTroubleNone) << "frames flow again";
  ASSERT_TRUE(rig.Stop());
  const auto by = SequencesByStream(rig.Frames());
  EXPECT_EQ(by.count(1), 0u) << "nothing of the trickled frame was queued";
  ExpectUnbrokenFrom1(by.at(2), "next stream");
}

struct Storm {
  const char* name;
  void (*inject)(CamsimOptions&);
  uint8_t trouble;  // none: the streams carry a frame before they break
};

class ConnectionStorm : public ::testing::TestWithParam<Storm> {};

// Streams that break soon after they opened are retried after a growing pause, and the viewer
// says why when no frame came: without it a refused password brought thousands of connections a
// second, and a camera that sent one frame and closed about a hundred.
TEST_P(ConnectionStorm, StreamsThatBreakSoonAreRetriedSparingly) {
  CamsimOptions o = SmallPictures();
  GetParam().inject(o);
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  vs->account.Assign("alice");
  vs->password.Assign("wrong");
  LinkRig rig(vs);
  rig.StartReceiver();
  // The first stream, its close and the second stream.
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return s.connections >= 3; }, 5000))
      << "the first stream broke and was retried";
  if (GetParam().trouble != kStreamTroubleNone) {
    ASSERT_TRUE(test::WaitFor([&] { return vs->stream_trouble.load() != 0; }, 5000));
    ASSERT_NE(StreamTroubleHint(GetParam().trouble), nullptr);
  }
  EXPECT_EQ(vs->stream_trouble.load(), GetParam().trouble);
  const uint64_t before = sim.Status().connections;
  const auto start = std::chrono::steady_clock::now();
  test::HoldsFor([] { return true; }, 2000);  // the window over which connections are counted
  const uint64_t during = sim.Status().connections - before;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Pauses of 0.1, 0.2, 0.4, 0.8 s ... up to 3 s, two connections (stream, close) each.
  EXPECT_LE(during, 12u) << "over " << seconds << " s";
  EXPECT_GE(during, 2u) << "it keeps trying";
  if (GetParam().trouble != kStreamTroubleNone) {
    EXPECT_EQ(rig.FrameCount(), 0u);
  } else {
    EXPECT_GE(rig.FrameCount(), 2u);
  }
  ASSERT_TRUE(rig.Stop());
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, ConnectionStorm,
    ::testing::Values(
        Storm{"RefusedPassword",
              [](CamsimOptions& o) {
                o.account = "alice";
                o.password = "secret";
              },
              kStreamClosedEarly},
        Storm{"BadMarker", [](CamsimOptions& o) { o.bad_marker_at = 1; }, kStreamOutOfStep},
        Storm{"OversizeHeader", [](CamsimOptions& o) { o.oversize_at = 1; }, kStreamOutOfStep},
        Storm{"OneFrameThenClose", [](CamsimOptions& o) { o.drop_after = 1; }, kStreamTroubleNone},
        Storm{"TwoFramesThenBadMarker", [](CamsimOptions& o) { o.bad_marker_at = 3; },
              kStreamTroubleNone}),
    test::CaseName());

// What the camera gets when a credential or the access text holds a line break: nothing of the
// request, and the viewer says why.
TEST(StreamRequest, ValuesWithLineBreaksAreNeverSent) {
  const struct Case {
    const char* name;
    void (*set)(ViewerState&, const char*);
  } cases[] = {
      {"authorization", [](ViewerState& vs, const char* v) { vs.authorization.Assign(v); }},
      {"account", [](ViewerState& vs, const char* v) { vs.account.Assign(v); }},
      {"password", [](ViewerState& vs, const char* v) { vs.password.Assign(v); }},
      {"cookie", [](ViewerState& vs, const char* v) { vs.cookie.Assign(v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedCamera camera;
    auto vs = test::NewLinkViewer(camera.port());
    c.set(*vs, "x\r\nX-Injected");
    LinkRig rig(vs);
    rig.StartReceiver();
    ASSERT_TRUE(test::WaitFor([&] { return vs->stream_trouble.load() == kStreamBadValues; }, 5000));
    ASSERT_NE(StreamTroubleHint(kStreamBadValues), nullptr);
    ASSERT_TRUE(rig.Stop());
    const std::string received = test::SettledValue([&] { return camera.Received(); }, 200, 5000);
    EXPECT_EQ(received.find("X-Injected"), std::string::npos) << received;
    EXPECT_EQ(received.find("Stream?Video"), std::string::npos) << received;
  }
}

// Every value stream_trouble takes, as a host polling it sees them.
class TroubleWatcher {
 public:
  explicit TroubleWatcher(const ViewerState& vs)
      : thread_([this, &vs] {
          while (!stop_.load()) {
            const uint8_t now = vs.stream_trouble.load();
            {
              std::lock_guard<std::mutex> lock(mu_);
              if (seen_.empty() || seen_.back() != now) seen_.push_back(now);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~TroubleWatcher() {
    stop_.store(true);
    thread_.join();
  }
  bool Saw(uint8_t trouble) const {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(seen_.begin(), seen_.end(), trouble) != seen_.end();
  }

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<uint8_t> seen_;
  std::thread thread_;
};

// A camera that has shown pictures for an account and then restarts, closing its first streams
// before their first picture while it starts up, is not suspected of refusing the account; a
// changed password that it does refuse still is.
TEST(StreamTrouble, ACameraRestartIsNotTakenForARefusedAccount) {
  CamsimOptions o = SmallPictures();
  o.account = "alice";
  o.password = "secret";
  auto sim = std::make_unique<Camsim>();
  ASSERT_TRUE(sim->Start(o));
  o.port = sim->port();
  auto vs = test::NewLinkViewer(o.port);
  vs->account.Assign("alice");
  vs->password.Assign("secret");
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(3, 10000));
  TroubleWatcher watcher(*vs);

  sim->Stop();
  o.drop_after = 0;
  o.fault_streams = 2;
  ASSERT_TRUE(sim->Start(o));
  size_t before = rig.FrameCount();
  ASSERT_TRUE(rig.WaitFrames(before + 3, 20000));
  EXPECT_EQ(sim->Status().streams.size(), 3u) << "two closed at once, the third carries frames";
  EXPECT_TRUE(watcher.Saw(kStreamInterrupted));
  EXPECT_FALSE(watcher.Saw(kStreamClosedEarly)) << StreamTroubleHint(kStreamClosedEarly);
  EXPECT_EQ(std::string(StreamTroubleHint(kStreamInterrupted)).find("password"), std::string::npos);

  // Another password, and the camera refuses it: that is the account again.
  vs->password.Assign("guess");
  sim->Stop();
  o.drop_after = -1;
  ASSERT_TRUE(sim->Start(o));
  EXPECT_TRUE(test::WaitFor([&] { return vs->stream_trouble.load() == kStreamClosedEarly; }, 15000))
      << "trouble " << int(vs->stream_trouble.load());
  ASSERT_TRUE(rig.Stop());
}

TEST(StreamTrouble, HintNamesTheCredentialsForAStreamClosedEarly) {
  EXPECT_NE(std::string(StreamTroubleHint(kStreamClosedEarly)).find("account and password"),
            std::string::npos);
  EXPECT_EQ(StreamTroubleHint(kStreamTroubleNone), nullptr);
}

TEST(StreamPause, VideoOffPausesReadingWithoutClosing) {
  CamsimOptions o = SmallPictures();
  o.width = o.height = 16;
  o.min_frame_bytes = 0;
  o.fps = 100;
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(5, 10000));
  vs->video_on.store(0);
  // A frame being read when the switch went off is still completed; then nothing more.
  const size_t paused_at = test::SettledValue([&] { return rig.FrameCount(); }, 200, 10000);
  // Nothing is read while paused, though the camera kept sending.
  EXPECT_TRUE(test::HoldsFor([&] { return rig.FrameCount() == paused_at; }, 500));
  EXPECT_GT(sim.FramesSent(), paused_at + 10);
  vs->video_on.store(1);
  ASSERT_TRUE(rig.WaitFrames(paused_at + 40, 10000));
  EXPECT_EQ(sim.Status().streams.size(), 1u);
  EXPECT_TRUE(sim.Status().closes.empty());
  ASSERT_TRUE(rig.Stop());
  const auto by = SequencesByStream(rig.Frames());
  ASSERT_EQ(by.size(), 1u);
  ExpectUnbrokenFrom1(by.begin()->second, "paused stream");
}

TEST(StreamBuffers, AllBuffersBusyMakesTheReceiverWaitNotDrop) {
  Camsim sim;
  ASSERT_TRUE(sim.Start(SmallPictures()));
  auto vs = test::NewLinkViewer(sim.port());
  LinkRig rig(vs);
  rig.HoldFrames(true);
  rig.StartReceiver();
  ASSERT_TRUE(
      test::WaitFor([&] { return QueueCount(vs->frame_queue) == kFrameBufferCount; }, 10000));
  EXPECT_TRUE(
      test::HoldsFor([&] { return QueueCount(vs->frame_queue) == kFrameBufferCount; }, 300));
  rig.HoldFrames(false);
  ASSERT_TRUE(rig.WaitFrames(40, 10000));
  EXPECT_TRUE(sim.Status().closes.empty());
  ASSERT_TRUE(rig.Stop());
  const auto by = SequencesByStream(rig.Frames());
  ASSERT_EQ(by.size(), 1u);
  ExpectUnbrokenFrom1(by.begin()->second, "held stream");
}

TEST(StreamStatus, CameraGoneShowsFailureAndItsReturnIsPickedUp) {
  CamsimOptions o = SmallPictures();
  auto sim = std::make_unique<Camsim>();
  ASSERT_TRUE(sim->Start(o));
  o.port = sim->port();
  auto vs = test::NewLinkViewer(o.port);
  Window window;
  vs->video_window = &window;
  test::StatusWatcher watcher(*vs);
  LinkRig rig(vs);
  rig.StartReceiver();
  ASSERT_TRUE(rig.WaitFrames(3, 10000));
  EXPECT_EQ(vs->status_text.Str(), kStatusReceiving);

  sim->Stop();
  ASSERT_TRUE(test::WaitFor(
      [&] {
        return watcher.SawInOrder({kStatusReceiving, kStatusFailed});
      },
      5000));
  ASSERT_TRUE(sim->Start(o));
  const size_t before = rig.FrameCount();
  ASSERT_TRUE(rig.WaitFrames(before + 3, 15000));
  EXPECT_TRUE(watcher.SawInOrder({kStatusReceiving, kStatusFailed, kStatusReceiving}));
  EXPECT_EQ(vs->status_text.Str(), kStatusReceiving);
  // Each status change asked for a repaint.
  EXPECT_GE(window.invalidations.load(), 4u);
  ASSERT_TRUE(rig.Stop());
  vs->video_window = nullptr;
}

// The viewer's own Start and Stop, with the frame decoder in place.
class ViewerStream : public ::testing::Test {
 protected:
  std::shared_ptr<ViewerState> NewViewer(uint16_t port) {
    auto vs = std::make_shared<ViewerState>();
    vs->video_on.store(1);
    vs->host.Assign("127.0.0.1");
    vs->port.store(port);
    return vs;
  }
  test::TempDriveC drive_;
};

TEST_F(ViewerStream, StartReceivesAndStopClosesTheStream) {
  Camsim sim;
  ASSERT_TRUE(sim.Start(SmallPictures()));
  auto vs = NewViewer(sim.port());
  const int base = Viewers().running_viewers.load();
  Start(*vs);
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return s.frames_sent >= 10; }, 10000));
  ASSERT_TRUE(test::WaitFor([&] { return vs->stream_number.load() == 1; }, 5000));
  EXPECT_EQ(vs->status_text.Str(), kStatusReceiving);
  Stop(*vs);
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
  EXPECT_EQ(Viewers().running_viewers.load(), base);
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return !s.closes.empty(); }, 5000));
  EXPECT_EQ(sim.RequestLog(),
            (std::vector<std::string>{"GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n",
                                      "GET /cgi-bin/StreamVideoClose1 webcamPWD=\r\n\r\n"}));
}

TEST_F(ViewerStream, StopIsNotHeldByACameraThatDoesNotServe) {
  test::SilentListener silent;
  test::ScriptedCamera mute;
  struct Case {
    const char* name;
    uint16_t port;
  };
  std::vector<Case> cases = {{"refused", test::UnusedLoopbackPort()}, {"mute", mute.port()}};
  if (silent.ok()) cases.push_back({"unanswered", silent.port()});
  for (const auto& c : cases) {
    auto vs = NewViewer(c.port);
    const int base = Viewers().running_viewers.load();
    Start(*vs);
    // Stopped while its receiver is at work on the attempt.
    EXPECT_TRUE(test::WaitFor([&] { return !vs->status_text.Empty(); }, 10000)) << c.name;
    Stop(*vs);
    EXPECT_EQ(LiveWorkerCount(*vs), 0) << c.name;
    EXPECT_EQ(Viewers().running_viewers.load(), base) << c.name;
  }
  // The mute camera got, for each stream request (it may have been retried before the stop),
  // the close of a stream that never carried a frame. A stop that came while the connection was
  // still being made cut the attempt short, so nothing at all is just as right.
  const std::string request = "GET /cgi-bin/Stream?Video?Acc=?Pwd=?webcamPWD=\r\n\r\n";
  const std::string close = "GET /cgi-bin/StreamVideoClose0 webcamPWD=\r\n\r\n";
  const std::string got = test::SettledValue([&] { return mute.Received(); }, 300, 5000);
  std::string pairs;
  while (pairs.size() < got.size()) pairs += request + close;
  EXPECT_EQ(got, pairs);
}

}  // namespace
}  // namespace ovix
