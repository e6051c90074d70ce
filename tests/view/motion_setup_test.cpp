// The motion-detection set-up on the producer side: region commands from a completed selection,
// the motion dialog's procedure, and the texts they leave in the command slots.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "resources/dialogs.h"
#include "state/pointer_queue.h"
#include "view/motion_dialog.h"
#include "view/motion_region.h"

namespace ovix {
namespace {

class MotionSetup : public ::testing::Test {
 protected:
  MotionSetup() {
    // A queue of ten entries.
    vs_->command_queue = CreateQueue(10);
    vs_->md_sensitivity[0].store(15);
    vs_->md_sensitivity[1].store(15);
    // Every test starts on a 640x480 picture in slot 1, format 1.
    Show(640, 480, 1);
  }
  ~MotionSetup() override { DestroyQueue(vs_->command_queue); }

  void Show(int32_t width, int32_t height, uint16_t format) {
    vs_->pictures[1].bitmap_info.width.store(width);
    vs_->pictures[1].bitmap_info.height.store(height);
    vs_->shown_picture.store(1);
    vs_->picture_format.store(format);
  }
  // The texts of the queued slots, in queue order; the slots are freed as the sender would.
  std::vector<std::string> Sent() {
    std::vector<std::string> texts;
    void* item = nullptr;
    while (QueuePop(vs_->command_queue, 0, &item) == kQueueOk) {
      auto* busy = static_cast<std::atomic<uint8_t>*>(item);
      texts.emplace_back(vs_->command_text[busy->load() - 1]);
      busy->store(0);
    }
    return texts;
  }

  std::shared_ptr<ViewerState> vs_ = std::make_shared<ViewerState>();
};

// The selection is always 10, 20, 100, 120; region and sensitivity go out as four-digit fields.
// Format 8 at 704 or 640 wide halves the corners to 5, 10, 50, 60, but format 8 at 320 wide does
// not. A credential adds "Authorization: Basic <value> " before the empty line.
TEST_F(MotionSetup, RegionCommandFields) {
  struct Case {
    const char* name;
    int32_t width;
    uint16_t format;
    int32_t region, sensitivity;
    const char* authorization;
    const char* text;
  } cases[] = {
      {"region 1", 640, 1, 0, 15, "", "vz483-md 0000 0015 0010 0020 0100 0120 \r\n\r\n"},
      {"region 2", 640, 1, 1, 40, "", "vz483-md 0001 0040 0010 0020 0100 0120 \r\n\r\n"},
      {"region 3", 640, 1, 2, 0, "", "vz483-md 0002 0000 0010 0020 0100 0120 \r\n\r\n"},
      {"field picture 704 wide", 704, 8, 0, 15, "",
       "vz483-md 0000 0015 0005 0010 0050 0060 \r\n\r\n"},
      {"field picture 640 wide", 640, 8, 3, 0, "",
       "vz483-md 0003 0000 0005 0010 0050 0060 \r\n\r\n"},
      {"format 8 but 320 wide", 320, 8, 0, 15, "",
       "vz483-md 0000 0015 0010 0020 0100 0120 \r\n\r\n"},
      {"with credential", 640, 1, 0, 15, "YWTjpR44URSnuQ5=",
       "vz483-md 0000 0015 0010 0020 0100 0120 Authorization: Basic YWTjpR44URSnuQ5= "
       "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 704-wide field picture is 240 high, every other width 480.
    Show(c.width, c.width == 704 ? 240 : 480, c.format);
    vs_->authorization.Assign(c.authorization);
    SendRegionCommand(*vs_, c.region, c.sensitivity, 10, 20, 100, 120);
    EXPECT_EQ(Sent(), std::vector<std::string>{c.text});
  }
}

TEST_F(MotionSetup, HalvingRoundsTowardZero) {
  Show(704, 240, 8);
  // Halved toward zero: 11 to 5, -3 to -1 (printed "-001", the sign taking one of the four
  // places), 1 to 0 and 99 to 49.
  SendRegionCommand(*vs_, 0, 15, 11, -3, 1, 99);
  EXPECT_EQ(Sent(), std::vector<std::string>{"vz483-md 0000 0015 0005 -001 0000 0049 \r\n\r\n"});
}

TEST_F(MotionSetup, NothingSentForNarrowPicturesOrWithoutAFreeSlot) {
  // At 160 wide no command is made and no slot is taken.
  Show(160, 120, 1);
  SendRegionCommand(*vs_, 0, 15, 10, 20, 100, 120);
  EXPECT_TRUE(Sent().empty());
  for (auto& b : vs_->command_busy) EXPECT_EQ(b.load(), 0);

  Show(176, 144, 1);
  // Nonzero values mark all ten slots busy, so a 176-wide selection, which would otherwise be
  // sent, is dropped.
  for (int k = 0; k < kCommandSlotCount; ++k) vs_->command_busy[k].store(k + 1);
  SendRegionCommand(*vs_, 0, 15, 10, 20, 100, 120);
  EXPECT_TRUE(Sent().empty()) << "all ten slots busy: the selection is lost";
  // Freeing a single slot is enough for the next selection.
  vs_->command_busy[3].store(0);
  SendRegionCommand(*vs_, 1, 15, 10, 20, 100, 120);
  EXPECT_EQ(Sent(), std::vector<std::string>{"vz483-md 0001 0015 0010 0020 0100 0120 \r\n\r\n"});
}

// Leading whitespace (space, tab, \n, \v, \f, \r) and one sign are skipped, digits are read up to
// the first non-digit, and the value is then held to 0 to 99: negatives give 0, anything above 99,
// even a number too long for an int, gives 99.
TEST(ParseSensitivity, LikeAtoiThenLimitedToTwoDigits) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"7", 7},
      {"  42", 42},
      {"\t+5x", 5},
      {"abc", 0},
      {"", 0},
      {"250", 99},
      {"100", 99},
      {"99", 99},
      {"-3", 0},
      {"-0", 0},
      {"1 2", 1},
      {"0007", 7},
      {"9999999999999999999999", 99},
      {"- 5", 0},
      {"\n\v\f\r8", 8},
      {"+-1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSensitivity(c.text), c.value) << '"' << c.text << '"';
}

// A user at the dialog: what the fields showed when it opened, then the actions.
struct DialogRun {
  std::string field1, field2;
  intptr_t result = 0;
};
// The runner's callback gets the open dialog, records what both fields show, then lets act type
// and close; RunMotionDialog's return value becomes result.
DialogRun RunDialogAs(ViewerState& vs, const std::function<void(WindowHandle)>& act) {
  DialogRun run;
  ScopedDialogRunner runner([&](WindowHandle dialog) {
    DialogView view;
    EXPECT_TRUE(GetDialogView(dialog, &view));
    EXPECT_EQ(view.resource_id, kDialogMotionSetup);
    EXPECT_EQ(view.caption, "Motion Det Set");
    // While open, the viewer state holds the two edit fields' handles.
    EXPECT_EQ(vs.md_edit_windows[0], GetDlgItem(dialog, kMotionSensitivity1));
    EXPECT_EQ(vs.md_edit_windows[1], GetDlgItem(dialog, kMotionSensitivity2));
    char text[16];
    GetDlgItemText(dialog, kMotionSensitivity1, text, sizeof text);
    run.field1 = text;
    GetDlgItemText(dialog, kMotionSensitivity2, text, sizeof text);
    run.field2 = text;
    act(dialog);
  });
  run.result = RunMotionDialog(vs);
  return run;
}

// The fields open on the stored 15 and 40. OK stores the parsed values ("letters" to 0, "250" to
// 99) and queues one command with both as two-digit pairs, 00 and 99 giving "0099", 7 and 5 giving
// "0705".
TEST_F(MotionSetup, DialogOkStoresLimitedValuesAndQueuesOneCommand) {
  struct Case {
    const char* md1;
    const char* md2;
    uint8_t s1, s2;
    const char* text;
  } cases[] = {
      {"letters", "250", 0, 99, "vz483-md-sensitivity0099 \r\n\r\n"},
      {"7", "5", 7, 5, "vz483-md-sensitivity0705 \r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.md1);
    vs_->md_sensitivity[0].store(15);
    vs_->md_sensitivity[1].store(40);
    const DialogRun run = RunDialogAs(*vs_, [&](WindowHandle d) {
      EXPECT_EQ(TypeDialogItemText(d, kMotionSensitivity1, c.md1), DialogInputError::kNone);
      EXPECT_EQ(TypeDialogItemText(d, kMotionSensitivity2, c.md2), DialogInputError::kNone);
      EXPECT_EQ(ClickDialogItem(d, IDOK), DialogInputError::kNone);
    });
    EXPECT_EQ(run.field1, "15");
    EXPECT_EQ(run.field2, "40");
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(vs_->md_sensitivity[0].load(), c.s1);
    EXPECT_EQ(vs_->md_sensitivity[1].load(), c.s2);
    EXPECT_EQ(Sent(), std::vector<std::string>{c.text});
    EXPECT_EQ(vs_->md_edit_windows[0], nullptr) << "the fields' handles go with the dialog";
  }
  // OK without typing sends what the fields showed: the values stored last time.
  vs_->authorization.Assign("dTpw");
  // The fields open on 7 and 5, left from the second case.
  RunDialogAs(*vs_, [](WindowHandle d) { ClickDialogItem(d, IDOK); });
  EXPECT_EQ(Sent(), std::vector<std::string>{
                        "vz483-md-sensitivity0705 Authorization: Basic dTpw \r\n\r\n"});
}

TEST_F(MotionSetup, DialogCancelOrEscapeChangesNothing) {
  // Pass 0 clicks Cancel, pass 1 cancels the dialog; either way the typed 3 is not stored and
  // nothing is queued.
  for (int escape = 0; escape < 2; ++escape) {
    const DialogRun run = RunDialogAs(*vs_, [&](WindowHandle d) {
      TypeDialogItemText(d, kMotionSensitivity1, "3");
      if (escape != 0) {
        EXPECT_EQ(CancelDialog(d), DialogInputError::kNone);
      } else {
        EXPECT_EQ(ClickDialogItem(d, IDCANCEL), DialogInputError::kNone);
      }
    });
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(vs_->md_sensitivity[0].load(), 15);
    EXPECT_TRUE(Sent().empty());
  }
}

TEST_F(MotionSetup, DialogDoesNotOpenOnAStoppedViewer) {
  vs_->stop_flag.store(1);
  bool opened = false;
  ScopedDialogRunner runner([&](WindowHandle) { opened = true; });
  // With stop_flag set RunMotionDialog returns -1 and the runner callback is never called.
  EXPECT_EQ(RunMotionDialog(*vs_), -1);
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace ovix
