#include "link/camera_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "tests/common/link_rig.h"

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

TEST_F(CameraConnection, SendAllOfNothingFails) {
  const Socket s = Connect();
  EXPECT_EQ(SendAll("x", s, 0), kLinkFailure);
  EXPECT_EQ(SendAll("GET", s, 3), kLinkSent);
  CloseSocket(s);
  EXPECT_EQ(SendAll("GET", kInvalidSocket, 3), kLinkFailure);
}

}  // namespace
}  // namespace ovix
