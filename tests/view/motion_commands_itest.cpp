// Region and sensitivity commands from the painter's and the dialog's side, through the command
// slots and the command sender, to the simulated camera.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "apps/camsim/camsim.h"
#include "framework/dialog.h"
#include "resources/dialogs.h"
#include "tests/common/case_name.h"
#include "tests/common/link_rig.h"
#include "view/motion_dialog.h"
#include "view/motion_region.h"

namespace ovix {
namespace {

using test::PrintTo;  // cases show as their names

constexpr int kWaitMs = 10000;

struct Credential {
  const char* name;
  const char* authorization;  // also what the camera demands
  const char* sent;           // what goes between the command and the empty line
};

class MotionCommands : public ::testing::TestWithParam<Credential> {
 protected:
  void SetUp() override {
    CamsimOptions o;
    o.auth = GetParam().authorization;
    ASSERT_TRUE(sim_.Start(o));
    vs_ = test::NewLinkViewer(sim_.port());
    vs_->authorization.Assign(GetParam().authorization);
    vs_->md_sensitivity[0].store(15);
    vs_->md_sensitivity[1].store(15);
    vs_->pictures[0].bitmap_info.width.store(704);
    vs_->pictures[0].bitmap_info.height.store(240);
    vs_->picture_format.store(8);
    rig_ = std::make_unique<test::LinkRig>(vs_);
    rig_->StartSender();
  }
  void TearDown() override { EXPECT_TRUE(rig_->Stop()); }

  bool WaitRequests(size_t n) {
    return sim_.WaitUntil([n](const CamsimStatus& s) { return s.requests.size() >= n; }, kWaitMs);
  }
  std::string Expected(const std::string& command) const {
    return command + GetParam().sent + "\r\n\r\n";
  }

  Camsim sim_;
  std::shared_ptr<ViewerState> vs_;
  std::unique_ptr<test::LinkRig> rig_;
};

TEST_P(MotionCommands, RegionAndSensitivityArriveByteExact) {
  // A region drawn on a 704 x 240 field picture: the camera gets the corners halved.
  SendRegionCommand(*vs_, 1, 15, 10, 20, 100, 120);
  ASSERT_TRUE(WaitRequests(1));
  EXPECT_EQ(sim_.RequestLog().back(), Expected("vz483-md 0001 0015 0005 0010 0050 0060 "));
  // The camera logs a request before it acts on it, each on its own connection: the region (with
  // its sensitivity, 15) is in place before the next request can overtake it.
  ASSERT_TRUE(sim_.WaitUntil(
      [](const CamsimStatus& s) { return s.regions[1].x2 == 50 && s.regions[1].y2 == 60; },
      kWaitMs));

  ScopedDialogRunner user([](WindowHandle d) {
    TypeDialogItemText(d, kMotionSensitivity1, "7");
    TypeDialogItemText(d, kMotionSensitivity2, "250");
    ClickDialogItem(d, IDOK);
  });
  ASSERT_EQ(RunMotionDialog(*vs_), IDOK);
  ASSERT_TRUE(WaitRequests(2));
  EXPECT_EQ(sim_.RequestLog().back(), Expected("vz483-md-sensitivity0799 "));

  EXPECT_TRUE(sim_.WaitUntil(
      [](const CamsimStatus& s) {
        return s.sensitivity == std::array<int, 2>{7, 99} && s.regions[1].x2 == 50 &&
               s.regions[1].y2 == 60;
      },
      kWaitMs));
  EXPECT_EQ(sim_.Status().rejected, 0u);
  EXPECT_TRUE(test::WaitFor(
      [&] {
        for (auto& b : vs_->command_busy) {
          if (b.load() != 0) return false;
        }
        return true;
      },
      kWaitMs))
      << "the sender frees every slot";
}

TEST_P(MotionCommands, WithTenSlotsBusyASelectionIsLostAndTheNextOneWorks) {
  // Ten commands still being sent, as far as the producers can tell.
  for (int k = 0; k < kCommandSlotCount; ++k) vs_->command_busy[k].store(k + 1);
  SendRegionCommand(*vs_, 0, 15, 10, 20, 100, 120);
  EXPECT_TRUE(test::HoldsFor([&] { return sim_.Status().requests.empty(); }, 300));
  vs_->command_busy[6].store(0);
  SendRegionCommand(*vs_, 2, 0, 30, 40, 300, 200);
  ASSERT_TRUE(WaitRequests(1));
  EXPECT_THAT(sim_.RequestLog(),
              ::testing::ElementsAre(Expected("vz483-md 0002 0000 0015 0020 0150 0100 ")));
  for (int k = 0; k < kCommandSlotCount; ++k) vs_->command_busy[k].store(0);
}

INSTANTIATE_TEST_SUITE_P(Forms, MotionCommands,
                         ::testing::Values(Credential{"WithoutCredential", "", ""},
                                           Credential{"WithCredential", "YWRtaW46c2VjcmV0",
                                                      "Authorization: Basic YWRtaW46c2VjcmV0 "}),
                         test::CaseName());

}  // namespace
}  // namespace ovix
