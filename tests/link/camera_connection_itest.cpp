#include "link/camera_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "control/viewer_lifecycle.h"
#include "tests/common/link_rig.h"
#include "tests/common/net_namespace.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_drive.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

class CameraConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start(CamsimOptions{}));
    vs_->host.Assign("127.0.0.1");
    vs_->port.store(sim_.port());
  }

  // ConnectCamera, expecting success; the caller closes the socket.
  Socket Connect() {
    Socket s = kInvalidSocket;
    EXPECT_EQ(ConnectCamera(*vs_, &s), kLinkConnected);
    return s;
  }

  Camsim sim_;
  std::shared_ptr<ViewerState> vs_ = std::make_shared<ViewerState>();
};

TEST_F(CameraConnection, DottedHostsConnectAndKeepTheirText) {
  for (const char* host : {"127.0.0.1", "127.1", "0x7f.0.0.1", "2130706433"}) {
    vs_->host.Assign(host);
    const Socket s = Connect();
    EXPECT_NE(s, kInvalidSocket) << host;
    EXPECT_EQ(vs_->host.Str(), host);
    CloseSocket(s);
  }
}

TEST_F(CameraConnection, LookedUpHostIsReplacedByItsOfficialName) {
  // Only names the hosts file answers are looked up here: no query leaves the machine.
  uint32_t addr = 0;
  char official[128];
  ASSERT_TRUE(LookupHost("LOCALHOST", &addr, official, sizeof official));
  vs_->host.Assign("LOCALHOST");
  CloseSocket(Connect());
  EXPECT_EQ(vs_->host.Str(), official);
}

using Clock = std::chrono::steady_clock;

// A name server that never answers holds the system's lookup for its own time-outs (here one try
// of 30 s): the connection gives it up after its limit. The hosts file still answers at once.
TEST(HostLookupInOwnNamespace, AnUnansweredLookupIsGivenUpInTime) {
  OVIX_RUN_IN_OWN_NETWORK_NAMESPACE();
  test::MuteNameServer dns;
  ASSERT_TRUE(dns.ok());
  uint32_t addr = 0;
  char official[128];
  ASSERT_TRUE(LookupHost("localhost", &addr, official, sizeof official));
  EXPECT_EQ(dns.Queries(), 0) << "localhost comes from the hosts file";

  auto vs = std::make_shared<ViewerState>();
  vs->host.Assign("camera.invalid");
  vs->port.store(80);
  Socket s = kInvalidSocket;
  const auto start = Clock::now();
  EXPECT_EQ(ConnectCamera(*vs, &s), kLinkFailure);
  const auto took = Clock::now() - start;
  EXPECT_EQ(s, kInvalidSocket) << "no socket after a failed lookup";
  EXPECT_GE(dns.Queries(), 1) << "the name went to the name server";
  EXPECT_GE(took, std::chrono::milliseconds(kLookupTimeoutMs - 50));
  EXPECT_LT(took, std::chrono::milliseconds(kLookupTimeoutMs + 2000));
  EXPECT_EQ(vs->host.Str(), "camera.invalid");
}

// The video and the sound look the camera up when the viewer starts; a Stop does not wait for
// their lookups.
TEST(HostLookupInOwnNamespace, StopEndsLookupsInProgressAtOnce) {
  OVIX_RUN_IN_OWN_NETWORK_NAMESPACE();
  test::MuteNameServer dns;
  ASSERT_TRUE(dns.ok());
  test::ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "dummy");
  test::TempDriveC drive;
  auto vs = std::make_shared<ViewerState>();
  vs->host.Assign("camera.invalid");
  vs->port.store(80);
  vs->audio_port.store(1500);
  vs->video_on.store(1);
  vs->audio_on.store(1);
  Start(*vs);
  // Both lookups are waiting on the name server (a lookup is not retried within this bound).
  ASSERT_TRUE(test::WaitFor([&] { return dns.Queries() >= 2; }, kLookupTimeoutMs - 1000));
  const auto start = Clock::now();
  Stop(*vs);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
}

TEST_F(CameraConnection, ConnectionsOnSeveralThreadsShareTheHostSafely) {
  vs_->host.Assign("LOCALHOST");
  std::vector<std::thread> threads;
  std::atomic<int> connected{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        Socket s = kInvalidSocket;
        if (ConnectCamera(*vs_, &s) == kLinkConnected) connected.fetch_add(1);
        CloseSocket(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(connected.load(), 20);
  EXPECT_EQ(vs_->host.Str(), "localhost");
}

TEST_F(CameraConnection, FailedConnectionsStillHandOverTheSocket) {
  struct Case {
    const char* name;
    uint16_t port;
  };
  test::SilentListener silent;
  std::vector<Case> cases = {{"refused", test::UnusedLoopbackPort()}};
  // A host that never answers the handshake is given up after the connect time-out.
  if (silent.ok()) cases.push_back({"unanswered", silent.port()});
  for (const auto& c : cases) {
    vs_->port.store(c.port);
    Socket s = kInvalidSocket;
    EXPECT_EQ(ConnectCamera(*vs_, &s), kLinkFailure) << c.name;
    EXPECT_NE(s, kInvalidSocket) << c.name;
    CloseSocket(s);
  }
}

TEST_F(CameraConnection, CameraGetSendsTheCommandAndReturnsTheFirstReplyBlock) {
  struct Case {
    const char* path;
    const char* authorization;
    const char* request;
    const char* reply;
  } cases[] = {
      {"Motor-up", "", "GET /cgi-bin/Motor-up\r\n\r\n", "OK\r\n"},
      {"getTargetY.cgi?default", "", "GET /cgi-bin/getTargetY.cgi?default\r\n\r\n", "vga=80\r\n"},
      {"Motor-left", "dXNlcjpwdw==",
       "GET /cgi-bin/Motor-left Authorization: Basic dXNlcjpwdw== \r\n\r\n", "OK\r\n"},
  };
  for (const auto& c : cases) {
    sim_.Stop();
    CamsimOptions options;
    options.auth = c.authorization;
    ASSERT_TRUE(sim_.Start(options));
    vs_->port.store(sim_.port());
    vs_->authorization.Assign(c.authorization);
    const Socket s = Connect();
    char* reply = nullptr;
    EXPECT_EQ(CameraGet(*vs_, s, c.path, &reply), kLinkSent) << c.path;
    ASSERT_NE(reply, nullptr) << c.path;
    EXPECT_STREQ(reply, c.reply);
    FreeReply(reply);
    EXPECT_EQ(reply, nullptr);
    CloseSocket(s);
    EXPECT_EQ(sim_.RequestLog(), std::vector<std::string>{c.request});
    EXPECT_EQ(sim_.Status().rejected, 0u);
  }
}

TEST_F(CameraConnection, CameraGetWithoutAReplyLeavesTheCallersPointer) {
  // The camera closes without answering an unknown command.
  const Socket s = Connect();
  char* reply = nullptr;
  EXPECT_EQ(CameraGet(*vs_, s, "no-such-thing", &reply), kLinkSent);
  EXPECT_EQ(reply, nullptr);
  CloseSocket(s);

  // A camera that accepts and never answers: the wait for the reply is bounded.
  test::ScriptedCamera mute;
  vs_->port.store(mute.port());
  const Socket m = Connect();
  EXPECT_EQ(CameraGet(*vs_, m, "Motor-down", &reply), kLinkSent);
  EXPECT_EQ(reply, nullptr);
  CloseSocket(m);
  EXPECT_TRUE(
      test::WaitFor([&] { return mute.Received() == "GET /cgi-bin/Motor-down\r\n\r\n"; }, 3000));
}

TEST_F(CameraConnection, CameraGetOnASocketThatCannotTakeDataSendsNothing) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  const std::vector<char> chunk(65536, 'x');
  for (int i = 0; i < 1000 && send(pair[0], chunk.data(), chunk.size(), MSG_DONTWAIT) > 0; ++i) {
  }
  char* reply = nullptr;
  EXPECT_EQ(CameraGet(*vs_, pair[0], "Motor-up", &reply), kLinkNotReady);
  EXPECT_EQ(reply, nullptr);
  close(pair[0]);
  close(pair[1]);
  EXPECT_EQ(CameraGet(*vs_, kInvalidSocket, "Motor-up", &reply), kLinkFailure);
}

// The window thread's one-shot commands and the workers' connections must not outlast a Stop:
// a camera that never completes the handshake or never answers would hold them 4 s and 3 s.
TEST(CameraWaits, ConnectAndReplyWaitsEndPromptlyOnStop) {
  test::SilentListener silent;
  test::ScriptedCamera mute;
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    uint16_t port;
    bool connect_only;
  };
  std::vector<Case> cases = {{"reply never comes", mute.port(), false}};
  if (silent.ok()) cases.push_back({"handshake never completes", silent.port(), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto vs = std::make_shared<ViewerState>();
    vs->audio_on.store(2);  // counted as running, without workers of its own
    vs->host.Assign("127.0.0.1");
    vs->port.store(c.port);
    Start(*vs);
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    std::thread call([&] {
      Socket s = kInvalidSocket;
      int r = ConnectCamera(*vs, &s);
      if (r == kLinkConnected && !c.connect_only) {
        char* reply = nullptr;
        r = CameraGet(*vs, s, "Motor-up", &reply);
        FreeReply(reply);
      }
      CloseSocket(s);
      result.store(r);
      done.store(true);
    });
    if (!c.connect_only) {
      EXPECT_TRUE(test::WaitFor(
          [&] { return mute.Received().find("Motor-up") != std::string::npos; }, 3000));
    } else {
      EXPECT_TRUE(test::WaitFor([&] { return silent.Attempts() > 0; }, 3000));
    }
    EXPECT_FALSE(done.load()) << "the call is waiting on the camera";
    const auto stop_at = Clock::now();
    Stop(*vs);
    EXPECT_TRUE(test::WaitFor([&] { return done.load(); }, 5000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_at).count();
    EXPECT_LT(ms, 1000) << "ended by the Stop, not by its own bound";
    EXPECT_EQ(result.load(), c.connect_only ? kLinkFailure : kLinkSent);
    call.join();
  }
}

TEST(CameraWaits, AViewerStopsPromptlyDuringAConnectionAttempt) {
  test::SilentListener silent;
  if (!silent.ok()) GTEST_SKIP() << "this system answers every connection attempt";
  auto vs = std::make_shared<ViewerState>();
  vs->video_on.store(1);
  vs->host.Assign("127.0.0.1");
  vs->port.store(silent.port());
  test::TempDriveC drive;
  Start(*vs);
  ASSERT_TRUE(test::WaitFor([&] { return silent.Attempts() > 0; }, 5000))
      << "the receiver is connecting";
  const auto stop_at = std::chrono::steady_clock::now();
  Stop(*vs);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - stop_at)
                      .count();
  EXPECT_EQ(LiveWorkerCount(*vs), 0);
  EXPECT_LT(ms, 1000) << "Stop waited out the connection attempt";
}

// After a Stop the viewer's one-shot commands still work (the page may call a motor method after
// Stop), and a new Start clears the wake-up.
TEST(CameraWaits, CallsAfterStopAndAfterANewStartAreNotCutShort) {
  test::ScriptedCamera camera("OK");
  auto vs = std::make_shared<ViewerState>();
  vs->audio_on.store(2);
  vs->host.Assign("127.0.0.1");
  vs->port.store(camera.port());
  auto command = [&] {
    Socket s = kInvalidSocket;
    std::string got;
    if (ConnectCamera(*vs, &s) == kLinkConnected) {
      char* reply = nullptr;
      CameraGet(*vs, s, "Motor-up", &reply);
      if (reply != nullptr) got = reply;
      FreeReply(reply);
    }
    CloseSocket(s);
    return got;
  };
  Start(*vs);
  Stop(*vs);
  EXPECT_EQ(command(), "OK") << "after Stop";
  vs->stop_flag.store(0);  // the window is created again
  Start(*vs);
  EXPECT_EQ(command(), "OK") << "after a new Start";
  Stop(*vs);
}

TEST_F(CameraConnection, SendAllOfNothingFails) {
  const Socket s = Connect();
  EXPECT_EQ(SendAll("x", s, 0), kLinkFailure);
  EXPECT_EQ(SendAll("GET", s, 3), kLinkSent);
  CloseSocket(s);
  EXPECT_EQ(SendAll("GET", kInvalidSocket, 3), kLinkFailure);
}

}  // namespace
}  // namespace ovix
