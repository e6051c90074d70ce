// Script lines that act on an open modal dialog, with a small test dialog and procedure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/view/script_runner.h"
#include "framework/dialog.h"

namespace ovix {
namespace {

using K = ControlKind;
using Kind = ScriptStatement::Kind;

// The test dialog's controls; help lists every one with an id, so the static label without one is
// left out. Edit box 12 is read-only, Cancel (id 2) is hidden and Apply (50) disabled, and the
// error test relies on each of these flags; the check box's kControlGroup keeps it out of the
// radio pair's group.
constexpr ControlTemplate kControls[] = {
    {K::kStatic, kNoControlId, "Level", 5, 5, 40, 8, 0},
    {K::kEdit, 11, "", 5, 15, 80, 12, 0},
    {K::kEdit, 12, "", 5, 30, 80, 30, kControlMultiline | kControlReadOnly},
    {K::kRadioButton, 20, "slow", 5, 65, 30, 10, kControlAuto | kControlGroup},
    {K::kRadioButton, 21, "fast", 40, 65, 30, 10, kControlAuto},
    {K::kCheckBox, 30, "mirror", 5, 78, 40, 10, kControlAuto | kControlGroup},
    {K::kScrollBar, 40, "", 5, 90, 100, 10, 0},
    {K::kPushButton, IDOK, "OK", 5, 105, 40, 14, kControlDefault},
    {K::kPushButton, IDCANCEL, "Cancel", 50, 105, 40, 14, kControlHidden},
    {K::kPushButton, 50, "Apply", 95, 105, 40, 14, kControlDisabled},
};
// The id 900 and the title "Test" are how help and the error messages name this dialog.
constexpr DialogTemplate kTemplate{900, "Test", "MS Shell Dlg", 8, 150, 125, 0, kControls};

// The control side of the test: a property, and a method that runs the test dialog. The
// procedure starts the edit box at "15" and the bar at 50 in 0..100, moves the bar one step per
// line and to the thumb's position, and on OK keeps the edit text and ends with IDOK.
struct TestControl {
  // Backs the Value property, which scripts read and set whether or not a dialog is open.
  int32_t value = 0;
  // Edit box 11's text, copied only when OK is clicked, so it stays as it was when the dialog ends
  // any other way.
  std::string kept_text;
  // What the last OpenTest's dialog returned: IDOK after OK, -1 when the script ended or was
  // interrupted with the dialog open.
  intptr_t result = 0;
  int opened = 0;
  // The table ScriptRunner is given; its names are the only interface names a script line can use
  // here.
  DispatchTable dispatch;

  // The get and put of Value share dispid 1, so help lists them as one property; OpenTest has
  // dispid 2.
  TestControl() {
    dispatch.Add({"Value", 1, MemberKind::kPropertyGet, VT_I4, "", ""}, [this](Variant& v) {
      v = Variant::I4(value);
      return S_OK;
    });
    dispatch.Add({"Value", 1, MemberKind::kPropertyPut, VT_I4, "", "v"}, [this](Variant& v) {
      value = static_cast<int32_t>(v.number);
      return S_OK;
    });
    // DialogBoxIndirectParam returns only when the dialog ends, so while it is open the runner
    // hosts it and the following script lines act on it; "OpenTest() = 1" is printed only after
    // the line that ends it.
    dispatch.Add({"OpenTest", 2, MemberKind::kMethod, VT_I4, "", ""}, [this](Variant& v) {
      ++opened;
      result = DialogBoxIndirectParam(kTemplate, nullptr, Proc(), 0);
      v = Variant::I4(static_cast<int32_t>(result));
      return S_OK;
    });
  }

  // The procedure captures this, so the dialog writes into this object's kept_text; it answers 1
  // for the messages it handles and 0 for the rest.
  DialogProc Proc() {
    return [this](WindowHandle d, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
      if (m == WM_INITDIALOG) {
        SetDlgItemText(d, 11, "15");
        SendDlgItemMessage(d, 40, SBM_SETRANGE, 0, 100);
        SendDlgItemMessage(d, 40, SBM_SETPOS, 50, 1);
        return 1;
      }
      // l carries the bar's handle, w's low word the scroll code and its high word the thumb
      // position. Only three codes move the bar: after SB_LINERIGHT takes 50 to 51, "scroll 40 5
      // 77" (SB_THUMBTRACK) sets 77 and "scroll 40 0" (SB_LINELEFT) gives 76.
      if (m == WM_HSCROLL) {
        WindowHandle bar = reinterpret_cast<WindowHandle>(l);
        int32_t pos = static_cast<int32_t>(SendMessage(bar, SBM_GETPOS, 0, 0));
        if (LoWord(w) == SB_LINERIGHT) ++pos;
        if (LoWord(w) == SB_LINELEFT) --pos;
        if (LoWord(w) == SB_THUMBTRACK) pos = HiWord(w);
        SendMessage(bar, SBM_SETPOS, static_cast<uintptr_t>(pos), 1);
        return 1;
      }
      // Only a clicked OK ends the dialog; Cancel's id is not handled here, and the edit text is
      // read before EndDialog.
      if (m == WM_COMMAND && LoWord(w) == IDOK && HiWord(w) == BN_CLICKED) {
        char text[64];
        GetDlgItemText(d, 11, text, sizeof text);
        kept_text = text;
        EndDialog(d, IDOK);
        return 1;
      }
      return 0;
    };
  }
};

// Gathers one run: both streams, the error count Run returned and whether the runner was
// interrupted.
struct DialogRun {
  std::string out, err;
  int errors = 0;
  bool interrupted = false;
};

// wait answers false once it has been asked `interrupt_after` times (0: never).
DialogRun RunScript(TestControl& control, const std::string& script, int interrupt_after = 0) {
  std::ostringstream out, err;
  int waits = 0;
  // With interrupt_after 2 the first call answers true and the second false, because waits is
  // incremented before the compare.
  ScriptRunner runner(control.dispatch, out, err,
                      [&](uint32_t) { return interrupt_after == 0 || ++waits < interrupt_after; });
  std::istringstream in(script);
  DialogRun run;
  // "t" prefixes each error, as in "t:22:".
  run.errors = runner.Run(in, "t");
  run.out = out.str();
  run.err = err.str();
  run.interrupted = runner.interrupted();
  return run;
}

TEST(ScriptDialogLine, Parsing) {
  struct Case {
    const char* line;
    Kind kind;
    int32_t id;
    std::string text;
    uint16_t code;
    bool has_position;
    int32_t position;
  } cases[] = {
      {"click 231", Kind::kClick, 231, "", 0, false, 0},
      {"  get 0 ", Kind::kGetItem, 0, "", 0, false, 0},
      {"set 231 \"4\\\"2\"", Kind::kSetItem, 231, "4\"2", 0, false, 0},
      {"set 211 \"c:\\\\tmp\\\\a.avi\"", Kind::kSetItem, 211, "c:\\tmp\\a.avi", 0, false, 0},
      {"set 231 \"\"", Kind::kSetItem, 231, "", 0, false, 0},
      {"scroll 233 SB_LINELEFT", Kind::kScroll, 233, "", 0, false, 0},
      {"scroll 233 SB_THUMBTRACK 55", Kind::kScroll, 233, "", 5, true, 55},
      {"scroll 233 4 100", Kind::kScroll, 233, "", 4, true, 100},
      {"scroll 233 SB_ENDSCROLL", Kind::kScroll, 233, "", 8, false, 0},
      {"scroll 65535 SB_RIGHT", Kind::kScroll, 65535, "", 7, false, 0},
  };
  // scroll_code is 0 both for lines that are not scrolls and for SB_LINELEFT, and has_position is
  // true only when a position follows the code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptStatement s;
    std::string error;
    ASSERT_TRUE(ParseScriptLine(c.line, &s, &error)) << error;
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.item_id, c.id);
    EXPECT_EQ(s.item_text, c.text);
    EXPECT_EQ(s.scroll_code, c.code);
    EXPECT_EQ(s.has_position, c.has_position);
    EXPECT_EQ(s.position, c.position);
  }
  // Without a number after them these words stay names of the scripting interface.
  ScriptStatement s;
  std::string error;
  // A bare get reads a property named get, and "set = 5" sets one, because neither has an id after
  // it.
  ASSERT_TRUE(ParseScriptLine("get", &s, &error));
  EXPECT_EQ(s.kind, Kind::kGet);
  ASSERT_TRUE(ParseScriptLine("set = 5", &s, &error));
  EXPECT_EQ(s.kind, Kind::kPut);

  // Rejects ids above 65535, trailing words, set without quoted text, code names in lower case,
  // codes past 8, extra positions and get with text.
  for (const char* line :
       {"click 65536", "click 12x", "click 1 2", "set 231", "set 231 15", "set 231 \"a\" b",
        "scroll 233", "scroll 233 SB_UP", "scroll 233 9", "scroll 233 sb_lineleft",
        "scroll 233 4 x", "scroll 233 4 5 6", "get 1 \"x\""}) {
    // Each rejected line must also explain itself.
    EXPECT_FALSE(ParseScriptLine(line, &s, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(ScriptDialog, HelpInsideADialogListsItsControls) {
  TestControl control;
  // help runs after the bar and the check box were moved, so the listing shows their state at that
  // moment: bar 51 and the box checked.
  const DialogRun run = RunScript(control,
                                  "OpenTest()\n"
                                  "scroll 40 SB_LINERIGHT\n"
                                  "click 30\n"
                                  "help\n"
                                  "click 1\n"
                                  "help\n");
  EXPECT_EQ(run.errors, 0) << run.err;
  const std::string listing =
      "dialog 900 \"Test\" (click ID, set ID \"text\", scroll ID CODE [POS], get ID):\n"
      "  11     edit box      \"15\"\n"
      "  12     edit box      \"\"\n"
      "  20     radio button  \"slow\", unchecked\n"
      "  21     radio button  \"fast\", unchecked\n"
      "  30     check box     \"mirror\", checked\n"
      "  40     scroll bar    51 (0..100)\n"
      "  1      push button   \"OK\"\n"
      "  2      push button   \"Cancel\", hidden\n"
      "  50     push button   \"Apply\", disabled\n";
  // The second help, after "click 1" ended the dialog, must not contain a second listing.
  const size_t at = run.out.find(listing);
  EXPECT_NE(at, std::string::npos) << run.out;
  // Once the dialog has ended, help lists the interface only.
  EXPECT_EQ(run.out.find("dialog 900", at + 1), std::string::npos) << run.out;
}

TEST(ScriptDialog, LinesActOnTheOpenDialogUntilItEnds) {
  TestControl control;
  const DialogRun run = RunScript(control,
                                  "get 11\n"         // 1: no dialog yet
                                  "OpenTest()\n"     // 2
                                  "get 11\n"         // 3
                                  "set 11 \"42\"\n"  // 4
                                  "get 11\n"         // 5
                                  "scroll 40 SB_LINERIGHT\n"
                                  "get 40\n"          // 7
                                  "scroll 40 5 77\n"  // 8
                                  "scroll 40 0\n"     // 9
                                  "get 40\n"          // 10
                                  "click 21\n"        // 11
                                  "get 21\n"          // 12
                                  "get 20\n"          // 13
                                  "Value = 9\n"       // 14: the rest of the script goes on
                                  "Value\n"           // 15
                                  "sleep 1\n"         // 16
                                  "click 30\n"        // 17
                                  "get 30\n"          // 18
                                  "get 1\n"           // 19
                                  "click 1\n"         // 20: ends the dialog
                                  "Value\n"           // 21
                                  "click 1\n");       // 22
  // The Value lines run while the dialog is open and do not end it. Clicking radio 21 checks it
  // and clears 20, and get on a push button gives its caption.
  EXPECT_EQ(run.out,
            "11 = \"15\"\n"
            "11 = \"42\"\n"
            "40 = 51\n"
            "40 = 76\n"
            "21 = 1\n"
            "20 = 0\n"
            "Value = 9\n"
            "30 = 1\n"
            "1 = \"OK\"\n"
            "OpenTest() = 1\n"
            "Value = 9\n");
  // Lines needing a dialog fail before OpenTest and after it has ended; each counts as an error
  // and the script goes on.
  EXPECT_EQ(run.err,
            "t:1: get 11: no dialog is open\n"
            "t:22: click 1: no dialog is open\n");
  EXPECT_EQ(run.errors, 2);
  EXPECT_EQ(control.kept_text, "42");
  EXPECT_EQ(control.result, IDOK);
}

TEST(ScriptDialog, LinesThatDoNotFitNameTheControlAndLeaveTheDialogOpen) {
  TestControl control;
  const DialogRun run = RunScript(control,
                                  "OpenTest()\n"
                                  "click 99\n"
                                  "click 11\n"
                                  "set 1 \"x\"\n"
                                  "set 12 \"x\"\n"
                                  "scroll 11 SB_LINELEFT\n"
                                  "scroll 40 SB_THUMBTRACK\n"
                                  "scroll 40 SB_LINELEFT 5\n"
                                  "scroll 40 SB_THUMBPOSITION 101\n"
                                  "click 50\n"
                                  "click 2\n"
                                  "scroll 40 SB_UP\n"
                                  "get 40\n"
                                  "click 1\n");
  EXPECT_EQ(run.err,
            "t:2: click 99: dialog 900 has no such control\n"
            "t:3: click 11: the edit box does not take 'click'; it works on push buttons, radio "
            "buttons and check boxes\n"
            "t:4: set 1: the push button does not take 'set'; it works on edit boxes\n"
            "t:5: set 12: the edit box is read-only\n"
            "t:6: scroll 11: the edit box does not take 'scroll'; it works on scroll bars\n"
            "t:7: scroll 40: SB_THUMBTRACK needs a position\n"
            "t:8: scroll 40: SB_LINELEFT takes no position\n"
            "t:9: scroll 40: position 101 is outside the range 0..100\n"
            "t:10: click 50: the push button is disabled\n"
            "t:11: click 2: the push button is hidden\n"
            "t:12: malformed line: scroll needs a code: SB_LINELEFT ... SB_ENDSCROLL, or 0 to 8\n");
  // Eleven of the fourteen lines fail; OpenTest, get 40 and click 1 succeed.
  EXPECT_EQ(run.errors, 11);
  // None of them reached the procedure: the bar is where it started, and OK still worked.
  EXPECT_EQ(run.out, "40 = 50\nOpenTest() = 1\n");
  EXPECT_EQ(control.result, IDOK);
}

TEST(ScriptDialog, ScriptEndingWithTheDialogOpenIsAnError) {
  TestControl control;
  // The last line leaves the dialog open when the input ends.
  const DialogRun run = RunScript(control, "OpenTest()\nset 11 \"3\"\n");
  EXPECT_EQ(run.err,
            "t:2: the script ended while dialog 900 was open; it is closed without a "
            "result\n");
  EXPECT_EQ(run.errors, 1);
  // The runner closes the dialog with -1, and OpenTest still prints that result.
  EXPECT_EQ(run.out, "OpenTest() = -1\n");
  EXPECT_EQ(control.result, -1);
  EXPECT_EQ(control.kept_text, "");
}

// An interrupt is not an error: Value stays 1 because "Value = 2" never runs, and the dialog ends
// with -1.
TEST(ScriptDialog, AnInterruptClosesTheDialogAndEndsTheScript) {
  TestControl control;
  // The second wait comes after "set 11"; the lines after it never run.
  const DialogRun run =
      RunScript(control, "OpenTest()\nValue = 1\nset 11 \"3\"\nclick 1\nValue = 2\n", 2);
  EXPECT_TRUE(run.interrupted);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.errors, 0);
  EXPECT_EQ(control.result, -1);
  EXPECT_EQ(control.value, 1);
}

TEST(ScriptDialog, TheRunnerHostsDialogsOnlyWhileTheScriptRuns) {
  TestControl control;
  int previous_runs = 0;
  // A host installed before the script; it ends each dialog it gets with 5, so its runs can be
  // counted.
  ScopedDialogRunner previous([&](WindowHandle d) {
    ++previous_runs;
    EndDialog(d, 5);
  });
  // During the script the runner hosts OpenTest's dialog itself, so the earlier host never sees
  // it.
  RunScript(control, "OpenTest()\nclick 1\n");
  EXPECT_EQ(previous_runs, 0);
  // After the script the host that was there before has the dialogs again.
  EXPECT_EQ(DialogBoxIndirectParam(kTemplate, nullptr, control.Proc(), 0), 5);
  EXPECT_EQ(previous_runs, 1);
}

TEST(ScriptDialog, DialogsThatOpenWhileTheScriptWaitsAreNotTheScripts) {
  // The host before the script: a user who types into each dialog it gets and presses OK.
  TestControl control;
  std::vector<WindowHandle> users;
  // The user's host types "user N" into edit box 11 and clicks OK, so each user dialog ends inside
  // the wait that opened it.
  ScopedDialogRunner user([&](WindowHandle d) {
    users.push_back(d);
    TypeDialogItemText(d, 11, ("user " + std::to_string(users.size())).c_str());
    ClickDialogItem(d, IDOK);
  });
  // Every sleep of the script, the user opens the dialog from the window: once with no dialog of
  // the script open, once over the one the script opened.
  std::vector<std::string> user_results;
  std::ostringstream out, err;
  // Each 100 ms sleep opens a dialog as the user would; kept_text is shared with the script's
  // dialog, so it is recorded right after each user dialog ends.
  ScriptRunner runner(control.dispatch, out, err, [&](uint32_t ms) {
    if (ms == 100) {
      DialogBoxIndirectParam(kTemplate, nullptr, control.Proc(), 0);
      user_results.push_back(control.kept_text);
    }
    return true;
  });
  std::vector<std::pair<WindowHandle, bool>> shown;
  // The observer gets each script dialog's handle with true when it opens and false when it ends.
  runner.SetDialogObserver([&](WindowHandle d, bool open) { shown.emplace_back(d, open); });
  std::istringstream script(
      "sleep 100\n"
      "get 11\n"  // the user's dialog has ended: not the script's to read
      "OpenTest()\n"
      "set 11 \"script\"\n"
      "sleep 100\n"
      "get 11\n"
      "click 1\n");
  EXPECT_EQ(runner.Run(script, "t"), 1);
  EXPECT_EQ(err.str(), "t:2: get 11: no dialog is open\n");
  // The script's lines acted on its own dialog only, and the user's typing stayed in theirs.
  EXPECT_EQ(out.str(), "11 = \"script\"\nOpenTest() = 1\n");
  EXPECT_EQ(user_results, (std::vector<std::string>{"user 1", "user 2"}));
  EXPECT_EQ(control.kept_text, "script");
  ASSERT_EQ(users.size(), 2u);
  // Only the script's dialog was announced as the script's.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].second);
  EXPECT_FALSE(shown[1].second);
  EXPECT_EQ(shown[0].first, shown[1].first);
  // The user's second dialog had its own handle although the script's was open under it.
  EXPECT_NE(shown[0].first, users[1]);  // open at the same time
  // After the script the user's host has the dialogs again.
  DialogBoxIndirectParam(kTemplate, nullptr, control.Proc(), 0);
  // After the script the user's host gets the third dialog.
  EXPECT_EQ(users.size(), 3u);
}

}  // namespace
}  // namespace ovix
