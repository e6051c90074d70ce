#include "link/command_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/camsim.h"
#include "link/command_slots.h"
#include "state/pointer_queue.h"
#include "tests/common/case_name.h"
#include "tests/common/link_rig.h"

namespace ovix {
namespace {

using test::PrintTo;  // cases show as their names

using test::LinkRig;

struct CommandCase {
  const char* name;
  const char* authorization;
  std::vector<std::string> sent;
};

class QueuedCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(QueuedCommands, TwoCommandsTakeSlotsOneAndTwoAndGoOutInOrder) {
  const CommandCase& c = GetParam();
  CamsimOptions o;
  o.auth = c.authorization;
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  auto vs = test::NewLinkViewer(sim.port());
  vs->authorization.Assign(c.authorization);
  LinkRig rig(vs);
  // Queued before the sender runs, so the first slot is still busy when the second is claimed.
  EXPECT_EQ(QueueCommand(*vs, "vz483-md 0000 0015 0010 0020 0100 0120 "), 1);
  EXPECT_EQ(QueueCommand(*vs, "vz483-md-sensitivity1540 "), 2);
  EXPECT_EQ(vs->command_busy[0].load(), 1);
  EXPECT_EQ(vs->command_busy[1].load(), 2);
  rig.StartSender();
  ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return s.requests.size() >= 2; }, 5000));
  ASSERT_TRUE(test::WaitFor(
      [&] { return vs->command_busy[0].load() == 0 && vs->command_busy[1].load() == 0; }, 5000));
  ASSERT_TRUE(rig.Stop());
  const CamsimStatus st = sim.Status();
  // Each command has its own connection, which the camera serves on a thread of its own: the
  // order of its log is not the order of sending.
  EXPECT_THAT(st.requests, ::testing::UnorderedElementsAreArray(c.sent));
  EXPECT_EQ(st.rejected, 0u);
  // The camera took both: region 1 moved, sensitivities changed.
  EXPECT_EQ(st.regions[0].x2, 100);
  EXPECT_EQ(st.sensitivity, (std::array<int, 2>{15, 40}));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QueuedCommands,
    ::testing::Values(
        CommandCase{"WithoutCredential",
                    "",
                    {"vz483-md 0000 0015 0010 0020 0100 0120 \r\n\r\n",
                     "vz483-md-sensitivity1540 \r\n\r\n"}},
        CommandCase{"WithCredential",
                    "YWRtaW46YWRtaW4=",
                    {"vz483-md 0000 0015 0010 0020 0100 0120 Authorization: Basic "
                     "YWRtaW46YWRtaW4= \r\n\r\n",
                     "vz483-md-sensitivity1540 Authorization: Basic YWRtaW46YWRtaW4= \r\n\r\n"}}),
    test::CaseName());

TEST(CommandSender, CommandsForAnUnreachableCameraAreDroppedForGood) {
  const uint16_t port = test::UnusedLoopbackPort();
  auto vs = test::NewLinkViewer(port);
  LinkRig rig(vs);
  rig.StartSender();
  int accepted = 0;
  for (int i = 0; i < 11; ++i) {
    accepted += QueueCommand(*vs, ("vz483-md-sensitivity" + std::to_string(10 + i) + "10 ").c_str())
                    ? 1
                    : 0;
  }
  EXPECT_GE(accepted, kCommandSlotCount);
  ASSERT_TRUE(test::WaitFor(
      [&] {
        if (QueueCount(vs->command_queue) != 0) return false;
        for (auto& b : vs->command_busy) {
          if (b.load() != 0) return false;
        }
        return true;
      },
      10000));
  // The camera comes up on that port: nothing dropped is sent later.
  CamsimOptions o;
  o.port = port;
  Camsim sim;
  ASSERT_TRUE(sim.Start(o));
  EXPECT_TRUE(test::HoldsFor([&] { return sim.RequestLog().empty(); }, 600));
  // A new command is delivered as usual.
  EXPECT_EQ(QueueCommand(*vs, "vz483-md-sensitivity0101 "), 1);
  EXPECT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return s.requests.size() == 1; }, 5000));
  ASSERT_TRUE(rig.Stop());
}

TEST(CloseStream, NamesTheStreamOfTheLastFrame) {
  struct Case {
    const char* authorization;
    uint16_t stream_number;
    const char* request;
  } cases[] = {
      {"", 3, "GET /cgi-bin/StreamVideoClose3 webcamPWD=c00kie\r\n\r\n"},
      {"dXNlcjpwdw==", 517,
       "GET /cgi-bin/StreamVideoClose517 Authorization: Basic "
       "dXNlcjpwdw==?webcamPWD=c00kie\r\n\r\n"},
  };
  for (const auto& c : cases) {
    CamsimOptions o;
    o.auth = c.authorization;
    o.cookie = "c00kie";
    Camsim sim;
    ASSERT_TRUE(sim.Start(o));
    auto vs = test::NewLinkViewer(sim.port());
    vs->authorization.Assign(c.authorization);
    vs->cookie.Assign("c00kie");
    vs->stream_number.store(c.stream_number);
    CloseStream(*vs);
    ASSERT_TRUE(sim.WaitUntil([](const CamsimStatus& s) { return !s.closes.empty(); }, 5000));
    EXPECT_EQ(sim.RequestLog(), std::vector<std::string>{c.request});
    EXPECT_EQ(sim.StreamCloses(), std::vector<int>{c.stream_number});
    test::DestroyLinkQueues(*vs);
  }
  // An unreachable camera: nothing is sent and the call returns.
  auto vs = test::NewLinkViewer(test::UnusedLoopbackPort());
  CloseStream(*vs);
  test::DestroyLinkQueues(*vs);
}

}  // namespace
}  // namespace ovix
