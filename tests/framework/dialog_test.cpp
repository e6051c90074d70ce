/*
 * Checks the in-process dialog framework. DialogBoxIndirectParam builds a dialog from kTemplate,
 * sends WM_INITDIALOG to the procedure and then passes the handle to the host body that
 * ScopedDialogRunner installed, returning once the dialog ends. The host drives the dialog with
 * ClickDialogItem, TypeDialogItemText, ScrollDialogItem and CancelDialog. Each of these either
 * refuses with a DialogInputError and sends nothing, or delivers one WM_COMMAND or WM_HSCROLL to
 * the procedure. The Recorder procedure logs every message and ends the dialog on OK or Cancel.
 * Further cases cover control messages, nested dialogs, handles used from another thread or after
 * the end, and dialog-unit conversion.
 */
#include "framework/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/link_rig.h"
#include "tests/common/wait_for.h"

namespace ovix {
namespace {

using K = ControlKind;

// Fields are kind, id, text, x, y, width, height and style flags. kControlGroup on 20 and 23
// starts two radio groups, 20 to 22 and 23 to 24; 24 and 31 are not automatic. Cancel is hidden,
// 50 is disabled, and 12 is read-only.
constexpr ControlTemplate kControls[] = {
    {K::kStatic, 10, "Static", 5, 5, 40, 8, 0},
    {K::kEdit, 11, "start", 5, 15, 80, 12, kControlAutoHScroll},
    {K::kEdit, 12, "", 5, 30, 80, 40, kControlMultiline | kControlReadOnly},
    {K::kRadioButton, 20, "a", 5, 75, 20, 10, kControlAuto | kControlGroup},
    {K::kRadioButton, 21, "b", 30, 75, 20, 10, kControlAuto},
    {K::kRadioButton, 22, "c", 55, 75, 20, 10, kControlAuto},
    {K::kRadioButton, 23, "other group", 5, 88, 50, 10, kControlAuto | kControlGroup},
    {K::kRadioButton, 24, "manual", 60, 88, 40, 10, 0},
    {K::kCheckBox, 30, "auto", 5, 100, 40, 10, kControlAuto},
    {K::kCheckBox, 31, "manual", 50, 100, 40, 10, 0},
    {K::kScrollBar, 40, "", 5, 112, 100, 10, 0},
    {K::kPushButton, IDOK, "OK", 5, 125, 40, 14, kControlDefault},
    {K::kPushButton, IDCANCEL, "Cancel", 50, 125, 40, 14, kControlHidden},
    {K::kPushButton, 50, "Later", 95, 125, 40, 14, kControlDisabled},
};
// GetDialogView reports 900 as the resource id, "Test" as the caption and 150 as the width.
constexpr DialogTemplate kTemplate{900, "Test", "MS Shell Dlg", 8, 150, 145, 0, kControls};

struct Message {
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
  // Check state of the control the message names, as the procedure saw it.
  uint32_t check_seen;
};

// Records every message; OK and Cancel end the dialog with their id.
struct Recorder {
  std::vector<Message> messages;
  // The lambda captures this, so the Recorder must outlive the dialog that uses the procedure.
  DialogProc Proc() {
    return [this](WindowHandle d, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      uint32_t check = 0;
      // Reading the check state inside the procedure shows whether an automatic button had already
      // changed when the message arrived.
      if (m == WM_COMMAND) check = IsDlgButtonChecked(d, LoWord(w));
      messages.push_back({m, w, l, check});
      if (m == WM_COMMAND && (LoWord(w) == IDOK || LoWord(w) == IDCANCEL)) {
        EndDialog(d, LoWord(w));
      }
      // Every message returns 1.
      return 1;
    };
  }
};

// Runs `body` as the host of one dialog made from kTemplate; returns DialogBoxIndirectParam's
// result.
intptr_t RunTestDialog(Recorder& recorder, const std::function<void(WindowHandle)>& body,
                       intptr_t param = 0) {
  // The runner's body becomes the host for the dialog opened while it is in scope.
  ScopedDialogRunner runner(body);
  return DialogBoxIndirectParam(kTemplate, nullptr, recorder.Proc(), param);
}

// Returns null when no control has the id.
const ControlView* FindView(const DialogView& view, int32_t id) {
  for (const ControlView& c : view.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TEST(Dialog, WithoutAHostNothingOpens) {
  Recorder recorder;
  // A null body means no host, so the call returns -1 without sending even WM_INITDIALOG.
  ScopedDialogRunner none(nullptr);
  EXPECT_EQ(DialogBoxIndirectParam(kTemplate, nullptr, recorder.Proc(), 5), -1);
  EXPECT_TRUE(recorder.messages.empty());
}

TEST(Dialog, ModalRunFromInitToEnd) {
  Recorder recorder;
  WindowHandle kept_dialog = nullptr;
  WindowHandle kept_edit = nullptr;
  int runs = 0;
  const intptr_t result = RunTestDialog(
      recorder,
      [&](WindowHandle d) {
        ++runs;
        // The host starts only after the procedure has handled WM_INITDIALOG, whose lparam is the
        // 77 passed in.
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].message, WM_INITDIALOG);
        EXPECT_EQ(recorder.messages[0].lparam, 77);
        kept_dialog = d;
        kept_edit = GetDlgItem(d, 11);
        DialogView view;
        ASSERT_TRUE(GetDialogView(d, &view));
        EXPECT_EQ(view.resource_id, 900u);
        EXPECT_EQ(view.caption, "Test");
        EXPECT_EQ(view.cx, 150);
        ASSERT_EQ(view.controls.size(), std::size(kControls));
        const ControlView* cancel = FindView(view, IDCANCEL);
        EXPECT_FALSE(cancel->visible);
        EXPECT_FALSE(FindView(view, 50)->enabled);
        // The rectangle is in template units: x 5 plus width 80 gives 85.
        EXPECT_EQ(FindView(view, 11)->rect.right, 85);
        EXPECT_FALSE(IsDialogEnded(d));
        // Clicking OK makes the Recorder call EndDialog, so the dialog is marked ended before the
        // click returns.
        EXPECT_EQ(ClickDialogItem(d, IDOK), DialogInputError::kNone);
        EXPECT_TRUE(IsDialogEnded(d));
      },
      77);
  EXPECT_EQ(runs, 1);
  // The result is the id that the Recorder passed to EndDialog.
  EXPECT_EQ(result, IDOK);
  // The ended dialog's handles are dead: every call fails and nothing is touched.
  EXPECT_TRUE(IsDialogEnded(kept_dialog));
  EXPECT_FALSE(SetWindowText(kept_edit, "late"));
  char text[8] = "x";
  EXPECT_EQ(GetWindowText(kept_edit, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(GetDlgItem(kept_dialog, 11), nullptr);
  EXPECT_FALSE(EndDialog(kept_dialog, 3));
  EXPECT_FALSE(EnableWindow(kept_edit, false));
  DialogView view;
  EXPECT_FALSE(GetDialogView(kept_dialog, &view));
}

TEST(Dialog, EndedDuringInitNeverReachesTheHost) {
  int runs = 0;
  ScopedDialogRunner runner([&](WindowHandle) { ++runs; });
  const intptr_t result = DialogBoxIndirectParam(
      kTemplate, nullptr,
      [](WindowHandle d, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
        // Ending inside WM_INITDIALOG returns 42 before any host body runs.
        if (m == WM_INITDIALOG) EndDialog(d, 42);
        return 1;
      },
      0);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(runs, 0);
}

TEST(Dialog, HostThatGivesUpEndsTheDialogWithMinusOne) {
  Recorder recorder;
  // A host that returns without ending the dialog makes DialogBoxIndirectParam return -1.
  EXPECT_EQ(RunTestDialog(recorder, [](WindowHandle) {}), -1);
}

TEST(Dialog, ControlMessages) {
  Recorder recorder;
  RunTestDialog(recorder, [&](WindowHandle d) {
    WindowHandle bar = GetDlgItem(d, 40);
    // A new scroll bar has an empty range.
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 0);
    int32_t low = -1, high = -1;
    EXPECT_EQ(SendMessage(bar, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&low),
                          reinterpret_cast<intptr_t>(&high)),
              1);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(SendMessage(bar, SBM_SETPOS, 50, 1), 0);
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 0) << "clamped to the empty range";
    SendDlgItemMessage(d, 40, SBM_SETRANGE, 0, 100);
    // SBM_SETPOS returns the previous position, 0, and clamps 150 to the range top of 100.
    EXPECT_EQ(SendMessage(bar, SBM_SETPOS, 150, 1), 0) << "returns the old position";
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 100);
    // -5 is clamped to the range bottom, 0, and the call returns the previous position, 100.
    EXPECT_EQ(SendMessage(bar, SBM_SETPOS, static_cast<uintptr_t>(-5), 1), 100);
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 0);
    SendMessage(bar, SBM_SETPOS, 80, 1);
    SendMessage(bar, SBM_SETRANGEREDRAW, 10, 60);
    EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 60) << "a narrower range moves the thumb in";
    // A range whose low end is above its high end is refused, and the 10 to 60 range stays in
    // place.
    EXPECT_EQ(SendMessage(bar, SBM_SETRANGE, 70, 20), 0) << "a reversed range is refused";
    SendMessage(bar, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&low),
                reinterpret_cast<intptr_t>(&high));
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 60);

    // Texts: truncated copies, always terminated.
    EXPECT_TRUE(SetDlgItemText(d, 11, "0123456789"));
    char small[4] = "zzz";
    // A 4-byte buffer takes three characters plus the terminator, and the call returns the 3
    // copied.
    EXPECT_EQ(GetDlgItemText(d, 11, small, sizeof small), 3);
    EXPECT_STREQ(small, "012");
    // The length reports the full stored text, not the truncated copy.
    EXPECT_EQ(SendDlgItemMessage(d, 11, WM_GETTEXTLENGTH, 0, 0), 10);
    // A null text clears the control.
    EXPECT_TRUE(SetDlgItemText(d, 11, nullptr));
    EXPECT_EQ(SendDlgItemMessage(d, 11, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_TRUE(SetWindowText(d, "New caption"));
    char caption[32];
    EXPECT_EQ(GetWindowText(d, caption, sizeof caption), 11);
    EXPECT_STREQ(caption, "New caption");

    // Check states only on radio buttons and check boxes.
    EXPECT_TRUE(CheckDlgButton(d, 31, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(d, 31), BST_CHECKED);
    // Check states are refused on push buttons and reported as unchecked.
    EXPECT_FALSE(CheckDlgButton(d, IDOK, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(d, IDOK), BST_UNCHECKED);
    EXPECT_FALSE(CheckDlgButton(d, 999, BST_CHECKED));
    // Scroll messages mean nothing to an edit box.
    EXPECT_EQ(SendDlgItemMessage(d, 11, SBM_SETRANGE, 0, 10), 0);
    EXPECT_EQ(SendDlgItemMessage(d, 11, SBM_GETPOS, 0, 0), 0);

    EXPECT_EQ(GetDlgCtrlID(bar), 40);
    // The dialog itself has control id 0.
    EXPECT_EQ(GetDlgCtrlID(d), 0);
    EXPECT_EQ(GetDlgItem(d, 999), nullptr);
    // EnableWindow returns true when the window was disabled before the call.
    EXPECT_TRUE(EnableWindow(GetDlgItem(d, 50), true)) << "was disabled";
    EXPECT_FALSE(EnableWindow(GetDlgItem(d, 50), false));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 50)));
    // ShowWindow returns the previous visibility, false here because Cancel was hidden.
    EXPECT_FALSE(ShowWindow(GetDlgItem(d, IDCANCEL), true)) << "was hidden";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, IDCANCEL)));
    // A window that is no dialog control is left alone.
    Window plain;
    EXPECT_FALSE(SetWindowText(&plain, "x"));
    EXPECT_FALSE(EnableWindow(&plain, false));
    EndDialog(d, 0);
  });
}

TEST(Dialog, ClicksCheckAutomaticButtonsBeforeTheProcedureHears) {
  Recorder recorder;
  RunTestDialog(recorder, [&](WindowHandle d) {
    // Control 23 is in the second group and 24 is not automatic, so clicks in the first group
    // leave both checked.
    CheckDlgButton(d, 23, BST_CHECKED);  // the other group
    CheckDlgButton(d, 24, BST_CHECKED);  // not automatic
    struct Step {
      int32_t id;
      std::vector<int32_t> checked;  // among 20..24, 30, 31 afterwards
    } steps[] = {
        {20, {20, 23, 24}},
        {22, {22, 23, 24}},
        {22, {22, 23, 24}},
        {21, {21, 23, 24}},
        {30, {21, 23, 24, 30}},
        {31, {21, 23, 24, 30}},  // a manual check box does not change by
                                 // itself
        {30, {21, 23, 24}},
        {IDOK, {21, 23, 24}},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.id);
      recorder.messages.clear();
      ASSERT_EQ(ClickDialogItem(d, s.id), DialogInputError::kNone);
      for (int32_t id : {20, 21, 22, 23, 24, 30, 31}) {
        const bool want = std::find(s.checked.begin(), s.checked.end(), id) != s.checked.end();
        EXPECT_EQ(IsDlgButtonChecked(d, id), want ? BST_CHECKED : BST_UNCHECKED) << id;
      }
      // Every successful click delivers exactly one WM_COMMAND, including the OK click that ends
      // the dialog.
      ASSERT_EQ(recorder.messages.size(), 1u);
      const Message& m = recorder.messages[0];
      EXPECT_EQ(m.message, WM_COMMAND);
      EXPECT_EQ(LoWord(m.wparam), s.id);
      EXPECT_EQ(HiWord(m.wparam), BN_CLICKED);
      EXPECT_EQ(m.lparam, reinterpret_cast<intptr_t>(GetDlgItem(d, s.id)));
      // The procedure already saw the state after the click.
      EXPECT_EQ(m.check_seen, IsDlgButtonChecked(d, s.id));
    }
  });
}

TEST(Dialog, TypingAndScrollingReachTheProcedure) {
  Recorder recorder;
  RunTestDialog(recorder, [&](WindowHandle d) {
    SendDlgItemMessage(d, 40, SBM_SETRANGE, 0, 100);
    SendDlgItemMessage(d, 40, SBM_SETPOS, 30, 1);
    recorder.messages.clear();
    // Typing replaces the text and sends EN_CHANGE from control 11.
    ASSERT_EQ(TypeDialogItemText(d, 11, "250"), DialogInputError::kNone);
    char text[8];
    GetDlgItemText(d, 11, text, sizeof text);
    EXPECT_STREQ(text, "250");
    const int32_t pos = 77;
    ASSERT_EQ(ScrollDialogItem(d, 40, SB_THUMBTRACK, &pos), DialogInputError::kNone);
    ASSERT_EQ(ScrollDialogItem(d, 40, SB_LINERIGHT, nullptr), DialogInputError::kNone);
    ASSERT_EQ(recorder.messages.size(), 3u);
    EXPECT_EQ(recorder.messages[0].message, WM_COMMAND);
    EXPECT_EQ(recorder.messages[0].wparam, MakeWParam(11, EN_CHANGE));
    EXPECT_EQ(recorder.messages[0].lparam, reinterpret_cast<intptr_t>(GetDlgItem(d, 11)));
    EXPECT_EQ(recorder.messages[1].message, WM_HSCROLL);
    // The thumb position travels in the high word of wparam; SB_LINERIGHT carries 0 there.
    EXPECT_EQ(recorder.messages[1].wparam, MakeWParam(SB_THUMBTRACK, 77));
    EXPECT_EQ(recorder.messages[1].lparam, reinterpret_cast<intptr_t>(GetDlgItem(d, 40)));
    EXPECT_EQ(recorder.messages[2].wparam, MakeWParam(SB_LINERIGHT, 0));
    // The bar moves only when the procedure moves it.
    EXPECT_EQ(SendDlgItemMessage(d, 40, SBM_GETPOS, 0, 0), 30);
    EndDialog(d, 0);
  });
}

TEST(Dialog, ActionsThatDoNotFitAreRefusedWithoutAMessage) {
  Recorder recorder;
  RunTestDialog(recorder, [&](WindowHandle d) {
    SendDlgItemMessage(d, 40, SBM_SETRANGE, 0, 100);
    // 100 is the range top, so it is valid, while -1 and 101 fall outside 0 to 100.
    const int32_t in = 100, below = -1, above = 101;
    using E = DialogInputError;
    struct Case {
      const char* what;
      std::function<E()> act;
      E want;
    } cases[] = {
        {"click unknown", [&] { return ClickDialogItem(d, 999); }, E::kNoControl},
        {"click edit", [&] { return ClickDialogItem(d, 11); }, E::kWrongKind},
        {"click label", [&] { return ClickDialogItem(d, 10); }, E::kWrongKind},
        {"click disabled", [&] { return ClickDialogItem(d, 50); }, E::kDisabled},
        {"click hidden", [&] { return ClickDialogItem(d, IDCANCEL); }, E::kHidden},
        {"type button", [&] { return TypeDialogItemText(d, IDOK, "x"); }, E::kWrongKind},
        {"type read-only", [&] { return TypeDialogItemText(d, 12, "x"); }, E::kReadOnly},
        {"type unknown", [&] { return TypeDialogItemText(d, 7, "x"); }, E::kNoControl},
        {"scroll button", [&] { return ScrollDialogItem(d, IDOK, 0, nullptr); }, E::kWrongKind},
        {"thumb without position",
         [&] { return ScrollDialogItem(d, 40, SB_THUMBPOSITION, nullptr); }, E::kNeedsPosition},
        {"line with position", [&] { return ScrollDialogItem(d, 40, SB_LINELEFT, &in); },
         E::kNoPosition},
        {"below range", [&] { return ScrollDialogItem(d, 40, SB_THUMBTRACK, &below); },
         E::kOutOfRange},
        {"above range", [&] { return ScrollDialogItem(d, 40, SB_THUMBTRACK, &above); },
         E::kOutOfRange},
        {"not a dialog", [&] { return ClickDialogItem(GetDlgItem(d, 11), IDOK); }, E::kNoDialog},
    };
    recorder.messages.clear();
    for (const Case& c : cases) EXPECT_EQ(c.act(), c.want) << c.what;
    // None of the refused actions reached the procedure.
    EXPECT_TRUE(recorder.messages.empty());
    EnableWindow(GetDlgItem(d, 40), false);
    EXPECT_EQ(ScrollDialogItem(d, 40, SB_LINELEFT, nullptr), E::kDisabled);
    EndDialog(d, 0);
    // Input on an ended dialog is refused as if the handle named no dialog.
    EXPECT_EQ(ClickDialogItem(d, IDOK), E::kNoDialog) << "an ended dialog takes no input";
  });
}

TEST(Dialog, CancelSendsTheCancelCommandUnlessItsButtonIsDisabled) {
  Recorder recorder;
  const intptr_t result = RunTestDialog(recorder, [&](WindowHandle d) {
    EnableWindow(GetDlgItem(d, IDCANCEL), false);
    // A disabled Cancel button makes CancelDialog refuse, and the dialog stays open.
    EXPECT_EQ(CancelDialog(d), DialogInputError::kDisabled);
    EXPECT_FALSE(IsDialogEnded(d));
    EnableWindow(GetDlgItem(d, IDCANCEL), true);
    // Hidden, as the picture-settings dialog's CANCEL is: Escape still reaches it.
    EXPECT_EQ(CancelDialog(d), DialogInputError::kNone);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().wparam, MakeWParam(IDCANCEL, BN_CLICKED));
    // Id 2 is IDCANCEL's value, so lparam is the Cancel button's handle.
    EXPECT_EQ(recorder.messages.back().lparam, reinterpret_cast<intptr_t>(GetDlgItem(d, 2)));
  });
  // The Recorder ended the dialog with IDCANCEL when the cancel command arrived.
  EXPECT_EQ(result, IDCANCEL);
}

TEST(Dialog, NestedDialogsRunOneInsideTheOther) {
  std::vector<std::string> log;
  intptr_t inner_result = 0;
  DialogProc inner = [&](WindowHandle d, uint32_t m, uintptr_t w, intptr_t) -> intptr_t {
    if (m == WM_COMMAND && LoWord(w) == IDOK) EndDialog(d, 7);
    return 1;
  };
  DialogProc outer = [&](WindowHandle d, uint32_t m, uintptr_t w, intptr_t) -> intptr_t {
    if (m == WM_COMMAND && LoWord(w) == 30) {
      // The inner dialog runs to its end inside the outer procedure, so this returns only after
      // the inner host has finished.
      inner_result = DialogBoxIndirectParam(kTemplate, d, inner, 0);
      log.push_back("inner returned");
    }
    if (m == WM_COMMAND && LoWord(w) == IDOK) EndDialog(d, 8);
    return 1;
  };
  std::vector<WindowHandle> open;
  // The runner serves every dialog opened while it is in scope, including the nested one, and the
  // outer dialog arrives first.
  ScopedDialogRunner runner([&](WindowHandle d) {
    open.push_back(d);
    if (open.size() == 1) {
      // This click returns only after the inner dialog has been opened, hosted and ended.
      ClickDialogItem(d, 30);  // opens the inner one
      log.push_back("outer goes on");
      ClickDialogItem(d, IDOK);
    } else {
      log.push_back("inner runs");
      ClickDialogItem(d, IDOK);
    }
  });
  EXPECT_EQ(DialogBoxIndirectParam(kTemplate, nullptr, outer, 0), 8);
  EXPECT_EQ(inner_result, 7);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_NE(open[0], open[1]);
  // The log order shows the inner dialog finishing completely before the outer host continues.
  EXPECT_EQ(log, (std::vector<std::string>{"inner runs", "inner returned", "outer goes on"}));
}

// A worker that writes into the dialog through a kept handle, as a recorder does, while the
// host reads the dialog and the dialog ends: no torn text, and no write after the end lands.
TEST(Dialog, KeptHandlesAreSafeFromOtherThreadsAndAfterTheEnd) {
  Recorder recorder;
  std::atomic<int> writes{0};
  std::atomic<bool> stop{false};
  std::atomic<int> landed_after_end{0};
  std::atomic<bool> ended{false};
  std::thread worker;
  RunTestDialog(recorder, [&](WindowHandle d) {
    WindowHandle box = GetDlgItem(d, 12);
    // The worker keeps its own copy of the handle, so it goes on writing after the dialog has
    // ended.
    worker = std::thread([&, box] {
      const std::string line(64, 'x');
      while (!stop.load()) {
        const bool after_end = ended.load();
        // Writes alternate between 64 and 128 characters, so any other length read back would be a
        // torn write.
        const bool ok = SetWindowText(box, ((writes.load() & 1) ? line : line + line).c_str());
        writes.fetch_add(1);
        // ended is read before the write, so a write counted here began after the dialog had
        // ended.
        if (after_end && ok) landed_after_end.fetch_add(1);
      }
    });
    // Waits until the worker is writing steadily before the host starts reading.
    ASSERT_TRUE(test::WaitFor([&] { return writes.load() > 200; }, 10000));
    for (int i = 0; i < 200; ++i) {
      DialogView view;
      ASSERT_TRUE(GetDialogView(d, &view));
      const size_t n = FindView(view, 12)->text.size();
      EXPECT_TRUE(n == 64 || n == 128) << n;
    }
    EndDialog(d, 0);
  });
  // Set only after DialogBoxIndirectParam has returned, when the dialog is already ended.
  ended.store(true);
  const int at_end = writes.load();
  // Lets the worker write at least 100 more times against the dead handle.
  EXPECT_TRUE(test::WaitFor([&] { return writes.load() > at_end + 100; }, 10000));
  stop.store(true);
  worker.join();
  EXPECT_EQ(landed_after_end.load(), 0);
}

TEST(Dialog, DialogUnitsToPixels) {
  struct Case {
    Rect units;
    int32_t base_x, base_y;
    Rect pixels;
  } cases[] = {
      {{0, 0, 4, 8}, 6, 13, {0, 0, 6, 13}},
      {{7, 68, 57, 82}, 6, 13, {11, 111, 86, 133}},  // halves round up
      {{346, 89, 346, 89}, 7, 16, {606, 178, 606, 178}},
      {{-2, -4, 0, 0}, 6, 13, {-3, -7, 0, 0}},  // halves away from zero
  };
  for (const Case& c : cases) {
    // Horizontal values scale by base_x / 4 and vertical ones by base_y / 8. In the second case
    // 7*6/4 = 10.5 becomes 11 and 68*13/8 = 110.5 becomes 111, and in the last -4*13/8 = -6.5
    // becomes -7.
    const Rect r = MapDialogRect(c.units, c.base_x, c.base_y);
    EXPECT_EQ(r.left, c.pixels.left);
    EXPECT_EQ(r.top, c.pixels.top);
    EXPECT_EQ(r.right, c.pixels.right);
    EXPECT_EQ(r.bottom, c.pixels.bottom);
  }
}

}  // namespace
}  // namespace ovix
