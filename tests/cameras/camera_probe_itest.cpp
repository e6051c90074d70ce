// Trying a camera entry once against the simulated camera on loopback: each way it can go is
// told apart and said in words, the stream a picture came on is closed again, and a Try can be
// cut short from another thread.
#include "apps/cameras/camera_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "apps/camsim/camsim.h"
#include "platform/net.h"

namespace ovix {
namespace {

using Clock = std::chrono::steady_clock;

CameraEntry At(uint16_t port, const std::string& account = "", const std::string& password = "") {
  CameraEntry e;
  e.name = "cam";
  e.host = "127.0.0.1";
  e.port = port;
  e.account = account;
  e.password = password;
  return e;
}

// A port nothing listens on: bound, then closed again.
uint16_t FreePort() {
  Camsim camera;
  CamsimOptions options;
  EXPECT_TRUE(camera.Start(options));
  const uint16_t port = camera.port();
  camera.Stop();
  return port;
}

TEST(CameraProbe, EachOutcomeIsToldApartAndSaidInWords) {
  const struct Case {
    const char* what;
    CamsimOptions camera;  // port 0: no camera at all
    bool running;
    std::string account, password;
    ProbeResult result;
    const char* words;  // part of what is said
  } cases[] = {
      {"a picture", {}, true, "", "", ProbeResult::kPicture, "Picture received (640x480)"},
      {"the right account",
       [] {
         CamsimOptions o;
         o.account = "admin";
         o.password = "secret";
         o.width = 320;
         o.height = 240;
         return o;
       }(),
       true, "admin", "secret", ProbeResult::kPicture, "(320x240)"},
      {"a wrong password",
       [] {
         CamsimOptions o;
         o.account = "admin";
         o.password = "secret";
         return o;
       }(),
       true, "admin", "guess", ProbeResult::kRefused, "refused the account or password"},
      {"a garbled stream",
       [] {
         CamsimOptions o;
         o.bad_marker_at = 1;
         return o;
       }(),
       true, "", "", ProbeResult::kNotACamera, "not a camera of this kind"},
      {"a silent camera",
       [] {
         CamsimOptions o;
         o.stall_after = 0;
         o.stall_ms = 20000;
         return o;
       }(),
       true, "", "", ProbeResult::kSilent, "sent nothing"},
      {"nothing there", {}, false, "", "", ProbeResult::kNoAnswer, "Nothing answers at 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Camsim camera;
    uint16_t port = 0;
    if (c.running) {
      ASSERT_TRUE(camera.Start(c.camera));
      port = camera.port();
    } else {
      port = FreePort();
    }
    CameraProbe probe;
    const auto start = Clock::now();
    const ProbeOutcome outcome = probe.Run(At(port, c.account, c.password), 1500);
    EXPECT_EQ(outcome.result, c.result) << outcome.words;
    EXPECT_NE(outcome.words.find(c.words), std::string::npos) << outcome.words;
    // Bounded by the limit (and the connection's own limit when nothing answers).
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    if (c.result == ProbeResult::kPicture) {
      // The stream it came on is closed as the viewer closes one.
      EXPECT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return !s.closes.empty(); }, 5000));
      EXPECT_EQ(camera.Status().closes.front(), camera.Status().streams.front().number);
    }
  }
}

TEST(CameraProbe, EntriesThatMakeNoAddressAreRefusedBeforeAnyConnection) {
  CameraEntry e = At(8080);
  e.host = "bad host";
  CameraProbe probe;
  EXPECT_EQ(probe.Run(e, 1000).result, ProbeResult::kBadEntry);
  e.host = "no-such-host.invalid";
  EXPECT_EQ(probe.Run(e, 1000).result, ProbeResult::kUnknownHost);
}

TEST(CameraProbe, ACancelEndsATryAtOnce) {
  Camsim camera;
  CamsimOptions options;
  options.stall_after = 0;
  options.stall_ms = 30000;
  ASSERT_TRUE(camera.Start(options));
  CameraProbe probe;
  auto outcome =
      std::async(std::launch::async, [&] { return probe.Run(At(camera.port()), 20000); });
  ASSERT_TRUE(camera.WaitUntil([](const CamsimStatus& s) { return !s.streams.empty(); }, 5000));
  const auto asked = Clock::now();
  probe.Cancel();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(outcome.get().result, ProbeResult::kCancelled);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
}

}  // namespace
}  // namespace ovix
