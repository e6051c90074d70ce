/*
 * Checks the dialog templates that FindDialogResource returns for the recording, picture-settings
 * and motion-setup dialogs: each control id appears once, every control sits inside a 4-unit
 * margin, no two controls overlap, and labels, fields, rate buttons and setting rows are placed in
 * a set order. It then opens dialogs through DialogBoxParam while a ScopedDialogRunner clicks,
 * types and cancels. This shows that the groups and flags in the templates decide how the dialog
 * model behaves, and that an unknown resource id opens nothing.
 */
#include "resources/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ovix {
namespace {

// Returns the first control with this id. The text is compared only when the id is kNoControlId,
// so labels that share that id are told apart by their text, while any real id is found whatever
// text is passed.
const ControlTemplate* FindByText(const DialogTemplate& t, int32_t id, const std::string& text) {
  for (const ControlTemplate& c : t.controls) {
    if (c.id == id && (id != kNoControlId || text == c.text)) return &c;
  }
  return nullptr;
}
// Looks up a control by its real id. If none is found the test fails, and a static
// default-constructed control is returned so callers can still read its fields without a null
// check.
const ControlTemplate& Item(const DialogTemplate& t, int32_t id) {
  const ControlTemplate* c = FindByText(t, id, "");
  EXPECT_NE(c, nullptr) << id;
  static const ControlTemplate none{};
  return c != nullptr ? *c : none;
}

// GetDlgItem finds each control by its id, so no id is used twice in a dialog.
TEST(DialogResources, ControlIdsAreUniqueAndTheRecordingDialogHasNoCloseBox) {
  for (uint32_t id : {kDialogRecording, kDialogPictureSettings, kDialogMotionSetup}) {
    SCOPED_TRACE(id);
    const DialogTemplate* t = FindDialogResource(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, id);
    for (const ControlTemplate& c : t->controls) {
      // Labels all share kNoControlId and are skipped; every other id must occur exactly once in
      // its dialog.
      if (c.id == kNoControlId) continue;
      EXPECT_EQ(std::count_if(t->controls.begin(), t->controls.end(),
                              [&](const ControlTemplate& o) { return o.id == c.id; }),
                1)
          << c.id;
    }
  }
  // The recording dialog has no close box; Escape does not close it either (no IDCANCEL).
  EXPECT_EQ(FindDialogResource(kDialogRecording)->flags & kDialogSystemMenu, 0u);
  // The text is ignored for a real id, so this finds any IDCANCEL control at all.
  EXPECT_EQ(FindByText(*FindDialogResource(kDialogRecording), IDCANCEL, ""), nullptr);
  // Ids with no template give null instead of a dialog.
  EXPECT_EQ(FindDialogResource(210), nullptr);
  EXPECT_EQ(FindDialogResource(0), nullptr);
}

TEST(DialogResources, LayoutFitsAndNothingOverlaps) {
  for (uint32_t id : {kDialogRecording, kDialogPictureSettings, kDialogMotionSetup}) {
    SCOPED_TRACE(id);
    const DialogTemplate& t = *FindDialogResource(id);
    for (const ControlTemplate& c : t.controls) {
      SCOPED_TRACE(c.text);
      EXPECT_GT(c.cx, 0);
      EXPECT_GT(c.cy, 0);
      // Each control keeps at least 4 units from every edge of the dialog: left and top here,
      // right and bottom in the next two checks.
      EXPECT_GE(c.x, 4);
      EXPECT_GE(c.y, 4);
      EXPECT_LE(c.x + c.cx, t.cx - 4);
      EXPECT_LE(c.y + c.cy, t.cy - 4);
      for (const ControlTemplate& o : t.controls) {
        if (&o == &c) continue;
        // Two rectangles are apart when one ends at or before the other starts on either axis, so
        // touching edges count as apart. For example, a control at x 4 with width 10 ends at 14,
        // and one starting at 14 does not overlap it.
        const bool apart =
            c.x + c.cx <= o.x || o.x + o.cx <= c.x || c.y + c.cy <= o.y || o.y + o.cy <= c.y;
        EXPECT_TRUE(apart) << "overlaps " << o.text << " (" << o.id << ")";
      }
    }
  }
  const DialogTemplate& motion = *FindDialogResource(kDialogMotionSetup);
  for (int32_t field : {kMotionSensitivity1, kMotionSensitivity2}) {
    EXPECT_EQ(Item(motion, field).cx, 110);
    EXPECT_EQ(Item(motion, field).cy, 13);
  }
  // Each edit field sits under its label.
  EXPECT_LT(FindByText(motion, kNoControlId, "MD1")->y, Item(motion, kMotionSensitivity1).y);
  EXPECT_LT(FindByText(motion, kNoControlId, "MD2")->y, Item(motion, kMotionSensitivity2).y);
  EXPECT_LT(Item(motion, kMotionSensitivity1).y, FindByText(motion, kNoControlId, "MD2")->y);

  // The rate buttons run 1, 3, 5, 10 from left to right on one line.
  const DialogTemplate& rec = *FindDialogResource(kDialogRecording);
  const int32_t rates[] = {kRecordRate1, kRecordRate3, kRecordRate5, kRecordRate10};
  for (size_t i = 1; i < std::size(rates); ++i) {
    EXPECT_LT(Item(rec, rates[i - 1]).x, Item(rec, rates[i]).x);
    EXPECT_EQ(Item(rec, rates[i - 1]).y, Item(rec, rates[i]).y);
  }

  // Each picture setting's name, bar and value share a line, in that order.
  const DialogTemplate& image = *FindDialogResource(kDialogPictureSettings);
  const struct {
    const char* name;
    int32_t name_id, bar, value;
  } rows[] = {
      {"Brightness", kNoControlId, kImageBrightnessBar, kImageBrightnessValue},
      {"Contrast", kNoControlId, kImageContrastBar, kImageContrastValue},
      {"Saturation", kNoControlId, kImageSaturationBar, kImageSaturationValue},
      {"Sharpness", kNoControlId, kImageSharpnessBar, kImageSharpnessValue},
      {"Smooth", kNoControlId, kImageSmoothBar, kImageSmoothValue},
      {"Awb", kNoControlId, kImageAwbBar, kImageAwbValue},
      {"EV", kImageEvLabel, kImageEvBar, kImageEvValue},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const ControlTemplate* name = FindByText(image, r.name_id, r.name);
    ASSERT_NE(name, nullptr);
    const ControlTemplate& bar = Item(image, r.bar);
    const ControlTemplate& value = Item(image, r.value);
    for (const ControlTemplate* c : {name, &value}) {
      // The bar and the other control overlap vertically when each one starts above where the
      // other ends, which puts them on one line without needing equal y.
      EXPECT_LT(bar.y, c->y + c->cy);
      EXPECT_LT(c->y, bar.y + bar.cy);
    }
    EXPECT_LT(name->x, bar.x);
    EXPECT_LT(bar.x, value.x);
  }
}

// The resource's groups and flags drive the model: the rate buttons are one group of automatic
// radio buttons, the status box takes no typing, the hidden CANCEL no click.
TEST(DialogResources, ModelsMadeFromTheResourcesBehave) {
  WindowHandle seen = nullptr;
  ScopedDialogRunner runner([&](WindowHandle d) {
    seen = d;
    // Rate 1 is checked first so that clicking rate 5 has to clear it; the loop below then expects
    // only rate 5 to be left checked, as in one automatic radio group.
    CheckDlgButton(d, kRecordRate1, BST_CHECKED);
    EXPECT_EQ(ClickDialogItem(d, kRecordRate5), DialogInputError::kNone);
    for (int32_t id : {kRecordRate1, kRecordRate3, kRecordRate10}) {
      EXPECT_EQ(IsDlgButtonChecked(d, id), BST_UNCHECKED) << id;
    }
    EXPECT_EQ(IsDlgButtonChecked(d, kRecordRate5), BST_CHECKED);
    // The status box refuses typed text with kReadOnly, while the path field accepts it.
    EXPECT_EQ(TypeDialogItemText(d, kRecordStatus, "x"), DialogInputError::kReadOnly);
    EXPECT_EQ(TypeDialogItemText(d, kRecordPath, "c:\\tmp\\webcam\\b.avi"),
              DialogInputError::kNone);
    EXPECT_EQ(ClickDialogItem(d, kRecordCancel), DialogInputError::kNone);
  });
  // The procedure ends the dialog only on a CANCEL command and answers 1 to every message, so the
  // runner's final click decides the result.
  const intptr_t result = DialogBoxParam(
      kDialogRecording, nullptr,
      [](WindowHandle d, uint32_t m, uintptr_t w, intptr_t) -> intptr_t {
        if (m == WM_COMMAND && LoWord(w) == kRecordCancel) EndDialog(d, kRecordCancel);
        return 1;
      },
      0);
  EXPECT_EQ(result, kRecordCancel);
  EXPECT_NE(seen, nullptr);

  ScopedDialogRunner image_runner([&](WindowHandle d) {
    // A click on the hidden IDCANCEL button is refused with kHidden. Escape through CancelDialog
    // still delivers IDCANCEL to the procedure, which ends the dialog with that value.
    EXPECT_EQ(ClickDialogItem(d, IDCANCEL), DialogInputError::kHidden);
    EXPECT_EQ(ClickDialogItem(d, kImageRotate), DialogInputError::kNone);
    EXPECT_EQ(IsDlgButtonChecked(d, kImageRotate), BST_CHECKED);
    EXPECT_EQ(CancelDialog(d), DialogInputError::kNone);  // Escape
  });
  EXPECT_EQ(DialogBoxParam(
                kDialogPictureSettings, nullptr,
                [](WindowHandle d, uint32_t m, uintptr_t w, intptr_t) -> intptr_t {
                  if (m == WM_COMMAND && LoWord(w) == IDCANCEL) EndDialog(d, IDCANCEL);
                  return 1;
                },
                0),
            IDCANCEL);
}

TEST(DialogResources, UnknownResourceOpensNothing) {
  int runs = 0, messages = 0;
  ScopedDialogRunner runner([&](WindowHandle) { ++runs; });
  // With no template for this id, DialogBoxParam returns -1 and neither the runner nor the
  // procedure is ever called, as the two counters show.
  EXPECT_EQ(DialogBoxParam(
                222, nullptr,
                [&](WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t {
                  ++messages;
                  return 1;
                },
                0),
            -1);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(messages, 0);
}

}  // namespace
}  // namespace ovix
