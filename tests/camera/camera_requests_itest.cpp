// The one-shot camera requests of the pan/tilt methods and the target luminance, on loopback:
// the exact bytes the simulated camera logs, the replies used, and cameras that never answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "camera/target_luminance.h"
#include "control/ovix_control.h"
#include "link/camera_connection.h"
#include "tests/common/link_rig.h"

namespace ovix {
namespace {

constexpr int kWaitMs = 10000;

class CameraRequests : public ::testing::Test {
 protected:
  void StartCamera(const CamsimOptions& options) {
    std::string error;
    ASSERT_TRUE(camera_.Start(options, &error)) << error;
  }
  // A control aimed at the camera, with the credential given (empty: none).
  void Aim(COvix& control, uint16_t port, const char* authorization = "") {
    control.put_IP(Bstr::FromUtf8("127.0.0.1"));
    control.put_Port(port);
    control.put_Authorization(Bstr::FromUtf8(authorization));
  }
  Camsim camera_;
};

TEST_F(CameraRequests, MotorMethodsSendTheirCommandWithAndWithoutCredential) {
  struct Method {
    HRESULT (COvix::*call)();
    const char* path;
  };
  const Method methods[] = {
      {&COvix::Motor_up, "Motor-up"},         {&COvix::Motor_down, "Motor-down"},
      {&COvix::Motor_left, "Motor-left"},     {&COvix::Motor_right, "Motor-right"},
      {&COvix::Motor_center, "Motor-center"}, {&COvix::Motor_cruise, "Motor-cruise"},
  };
  CamsimOptions options;
  options.auth = "dXM6cHc=";
  StartCamera(options);
  COvix control;
  std::vector<std::string> expected;
  for (const char* authorization : {"", "dXM6cHc="}) {
    Aim(control, camera_.port(), authorization);
    for (const Method& m : methods) {
      SCOPED_TRACE(m.path);
      EXPECT_EQ((control.*m.call)(), S_OK);
      expected.push_back(*authorization == 0 ? std::string("GET /cgi-bin/") + m.path + "\r\n\r\n"
                                             : std::string("GET /cgi-bin/") + m.path +
                                                   " Authorization: Basic dXM6cHc= \r\n\r\n");
    }
  }
  // Each method returns after the camera's answer, so the log is complete and in order. The
  // camera refuses the six without the credential it wants, yet each was sent once.
  EXPECT_EQ(camera_.RequestLog(), expected);
  const CamsimStatus status = camera_.Status();
  EXPECT_EQ(status.rejected, 6u);
  EXPECT_EQ(status.motor_commands,
            (std::vector<std::string>{"up", "down", "left", "right", "center", "cruise"}));
  EXPECT_EQ(status.connections, 12u);
}

// Accepts one connection, answers its request with reply and reports whether the viewer then
// closed the connection (its next receive sees the end) within the bound.
class ReplyThenWatch {
 public:
  explicit ReplyThenWatch(std::string reply) : reply_(std::move(reply)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), len);
    listen(listen_fd_, 4);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ReplyThenWatch() {
    thread_.join();
    close(listen_fd_);
  }
  uint16_t port() const { return port_; }
  // Valid once the viewer's call returned: waits for the watcher.
  bool ClosedByViewer() {
    thread_.join();
    thread_ = std::thread([] {});
    return closed_;
  }
  std::string received() const { return received_; }

 private:
  void Run() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, kWaitMs) != 1) return;
    const int fd = accept(listen_fd_, nullptr, nullptr);
    char buf[4096];
    while (received_.find("\r\n\r\n") == std::string::npos) {
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, kWaitMs) != 1) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      received_.append(buf, static_cast<size_t>(n));
    }
    send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    pollfd q{fd, POLLIN, 0};
    closed_ = poll(&q, 1, kWaitMs) == 1 && recv(fd, buf, sizeof buf, 0) == 0;
    close(fd);
  }
  const std::string reply_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::string received_;
  bool closed_ = false;
  std::thread thread_;
};

TEST_F(CameraRequests, MotorCenterClosesItsConnectionAfterTheReply) {
  ReplyThenWatch camera("OK\r\n");
  COvix control;
  Aim(control, camera.port());
  EXPECT_EQ(control.Motor_center(), S_OK);
  EXPECT_TRUE(camera.ClosedByViewer());
  EXPECT_EQ(camera.received(), "GET /cgi-bin/Motor-center\r\n\r\n");
}

TEST_F(CameraRequests, MotorCommandsGoToTheCameraWhetherOrNotTheViewerRuns) {
  StartCamera(CamsimOptions{});
  COvix control;
  Aim(control, camera_.port());
  control.state().stop_flag.store(1);
  EXPECT_EQ(control.Motor_left(), S_OK);
  control.state().stop_flag.store(0);
  EXPECT_EQ(control.Motor_right(), S_OK);
  EXPECT_EQ(camera_.RequestLog(), (std::vector<std::string>{"GET /cgi-bin/Motor-left\r\n\r\n",
                                                            "GET /cgi-bin/Motor-right\r\n\r\n"}));
  // Nothing listens: the method still returns S_OK.
  Aim(control, test::UnusedLoopbackPort());
  EXPECT_EQ(control.Motor_left(), S_OK);
}

TEST_F(CameraRequests, TargetLuminanceRequestsAndReplies) {
  CamsimOptions options;
  options.target_y = 96;
  StartCamera(options);
  auto vs = test::NewLinkViewer(camera_.port());
  uint8_t d = 1, y = 1;
  EXPECT_EQ(GetTargetY(*vs, &d, true), kLinkSent);
  EXPECT_EQ(d, 96);
  EXPECT_EQ(SetTargetY(*vs, 120), kLinkSent);
  EXPECT_EQ(GetTargetY(*vs, &y, false), kLinkSent);
  EXPECT_EQ(y, 120);
  EXPECT_EQ(SetTargetY(*vs, 300), kLinkSent);  // limited to a byte
  EXPECT_EQ(ResetTargetY(*vs), kLinkSent);
  EXPECT_EQ(GetTargetY(*vs, &y, false), kLinkSent);
  EXPECT_EQ(y, 96);

  vs->authorization.Assign("QQ==");
  EXPECT_EQ(SetTargetY(*vs, 7), kLinkSent);
  EXPECT_EQ(camera_.RequestLog(),
            (std::vector<std::string>{
                "GET /cgi-bin/getTargetY.cgi?default\r\n\r\n",
                "GET /cgi-bin/setTargetY.cgi?y=120\r\n\r\n",
                "GET /cgi-bin/getTargetY.cgi\r\n\r\n",
                "GET /cgi-bin/setTargetY.cgi?y=255\r\n\r\n",
                "GET /cgi-bin/setTargetY.cgi?y=reset\r\n\r\n",
                "GET /cgi-bin/getTargetY.cgi\r\n\r\n",
                "GET /cgi-bin/setTargetY.cgi?y=7 Authorization: Basic QQ== \r\n\r\n",
            }));
  EXPECT_EQ(camera_.Status().target_y, 7);
  test::DestroyLinkQueues(*vs);
}

TEST_F(CameraRequests, GetTargetYWithoutAUsableReply) {
  // A reply without "vga=" reads as 0.
  {
    ReplyThenWatch camera("OK\r\n");
    auto vs = test::NewLinkViewer(camera.port());
    uint8_t y = 55;
    EXPECT_EQ(GetTargetY(*vs, &y, false), kLinkSent);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(camera.ClosedByViewer());
    test::DestroyLinkQueues(*vs);
  }
  // Nothing listens: no connection, 1000, the byte unchanged.
  {
    auto vs = test::NewLinkViewer(test::UnusedLoopbackPort());
    uint8_t y = 55;
    EXPECT_EQ(GetTargetY(*vs, &y, true), kLinkFailure);
    EXPECT_EQ(y, 55);
    test::DestroyLinkQueues(*vs);
  }
  // A camera that accepts and never answers: after the reply wait, 1000 and the byte unchanged.
  // The call runs on a thread of its own so that the test itself never waits unbounded.
  {
    test::ScriptedCamera silent;
    auto vs = test::NewLinkViewer(silent.port());
    std::atomic<bool> done{false};
    std::atomic<int> result{-1};
    uint8_t y = 55;
    std::thread window([&] {
      result.store(GetTargetY(*vs, &y, false));
      done.store(true);
    });
    const bool returned =
        test::LinkRig::WaitFor([&] { return done.load(); }, static_cast<int>(kReplyWaitMs) + 5000);
    window.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(result.load(), kLinkFailure);
    EXPECT_EQ(y, 55);
    EXPECT_EQ(silent.Received(), "GET /cgi-bin/getTargetY.cgi\r\n\r\n");
    test::DestroyLinkQueues(*vs);
  }
}

}  // namespace
}  // namespace ovix
