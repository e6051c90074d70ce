// Keyboard focus and the child relation of windows.
#include "framework/window.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/dialog.h"

namespace ovix {
namespace {

// Puts the process's focus and capture back to none, even when an assertion ended the test.
class WindowFocusTest : public ::testing::Test {
 protected:
  // Runs after every test body, including one a fatal assertion cut short, so the focus and
  // capture a test leaves behind cannot change what the next test's GetFocus or GetCapture see
  // first.
  void TearDown() override {
    SetFocus(nullptr);
    ReleaseCapture();
  }
};

// SetFocus returns the window that held focus before the call. Setting the current holder again
// returns that same window, and setting none returns the last holder.
TEST_F(WindowFocusTest, SetFocusHandsBackTheWindowThatHadIt) {
  Window a, b;
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(SetFocus(&a), nullptr);
  EXPECT_EQ(GetFocus(), &a);
  EXPECT_EQ(SetFocus(&b), &a);
  EXPECT_EQ(SetFocus(&b), &b);
  // None: the keyboard goes nowhere.
  EXPECT_EQ(SetFocus(nullptr), &b);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowFocusTest, ADestroyedWindowLosesFocusAndCaptureOthersKeepThem) {
  Window stays;
  auto goes = std::make_unique<Window>();
  SetFocus(goes.get());
  SetCapture(goes.get());
  // Resetting the pointer destroys the window, and that alone must clear the focus and capture
  // that pointed at it.
  goes.reset();
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);

  SetFocus(&stays);
  SetCapture(&stays);
  // This window never held focus or capture, so its destruction must leave both with `stays`.
  goes = std::make_unique<Window>();
  goes.reset();
  EXPECT_EQ(GetFocus(), &stays);
  EXPECT_EQ(GetCapture(), &stays);
}

// IsChild is true for any window further down the parent chain, not only direct children. It is
// false for the window itself, its ancestors, its siblings, unrelated windows and a null pointer
// on either side.
TEST_F(WindowFocusTest, IsChildFollowsTheParentChainDownward) {
  Window top, child, grandchild, sibling, other;
  child.parent = &top;
  grandchild.parent = &child;
  sibling.parent = &top;
  struct Case {
    const Window* parent;
    const Window* window;
    bool child;
  } cases[] = {
      {&top, &child, true},      {&top, &grandchild, true}, {&child, &grandchild, true},
      {&top, &top, false},       {&child, &top, false},     {&grandchild, &child, false},
      {&child, &sibling, false}, {&top, &other, false},     {&top, nullptr, false},
      {nullptr, &child, false},
  };
  for (const Case& c : cases) {
    // The cast only adapts to IsChild's non-const parameters. The streamed index `&c - cases`
    // names the failing row.
    EXPECT_EQ(IsChild(const_cast<Window*>(c.parent), const_cast<Window*>(c.window)), c.child)
        << (&c - cases);
  }
}

TEST_F(WindowFocusTest, DialogControlsAreChildrenOfTheirDialogNotOfItsOwner) {
  static constexpr ControlTemplate kControls[] = {
      {ControlKind::kPushButton, IDOK, "OK", 5, 5, 40, 14, kControlDefault},
  };
  static constexpr DialogTemplate kTemplate{900, "Test", "MS Shell Dlg", 8, 60, 30, 0, kControls};
  Window owner;
  bool looked = false;
  // The lambda is handed the dialog while DialogBoxIndirectParam runs. `looked` proves afterwards
  // that it ran at all.
  ScopedDialogRunner runner([&](WindowHandle dialog) {
    WindowHandle ok = GetDlgItem(dialog, IDOK);
    EXPECT_TRUE(IsChild(dialog, ok));
    // Owning a dialog does not make the owner an ancestor: neither the dialog nor its controls are
    // on a parent chain below `owner`.
    EXPECT_FALSE(IsChild(&owner, dialog));
    EXPECT_FALSE(IsChild(&owner, ok));
    // The dialog's windows go when it closes, and the focus with them.
    SetFocus(ok);
    looked = true;
    // The IDOK passed here becomes the return value checked when DialogBoxIndirectParam returns.
    EndDialog(dialog, IDOK);
  });
  EXPECT_EQ(DialogBoxIndirectParam(kTemplate, &owner, nullptr, 0), IDOK);
  EXPECT_TRUE(looked);
  EXPECT_EQ(GetFocus(), nullptr);
}

}  // namespace
}  // namespace ovix
