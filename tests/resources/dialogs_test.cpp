#include "resources/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ovix {
namespace {

using K = ControlKind;

struct Expected {
  int32_t id;
  K kind;
  std::string text;
  uint32_t flags;  // the flags that carry meaning for the procedures and the user
};
constexpr uint32_t kMeaningful = kControlDefault | kControlAuto | kControlHidden |
                                 kControlDisabled | kControlMultiline | kControlReadOnly;

struct ExpectedDialog {
  uint32_t id;
  std::string caption;
  int16_t cx, cy;
  std::vector<Expected> controls;  // every control with an id, and the labels without one
};

const ExpectedDialog kExpected[] = {
    {kDialogRecording,
     "avictrl",
     346,
     89,
     {
         {202, K::kPushButton, "START", kControlDefault},
         {204, K::kPushButton, "STOP", 0},
         {201, K::kPushButton, "CANCEL", 0},
         {208, K::kStatic, "Frame rate", 0},
         {216, K::kRadioButton, "1", kControlAuto},
         {213, K::kRadioButton, "3", kControlAuto},
         {214, K::kRadioButton, "5", kControlAuto},
         {215, K::kRadioButton, "10", kControlAuto},
         {kNoControlId, K::kStatic, "Save as", 0},
         {211, K::kEdit, "", 0},
         {219, K::kEdit, "", kControlMultiline | kControlReadOnly},
     }},
    {kDialogPictureSettings,
     "Image Ctrl",
     282,
     175,
     {
         {1, K::kPushButton, "OK", kControlDefault},
         {2, K::kPushButton, "CANCEL", kControlHidden},
         {3, K::kPushButton, "RESET", 0},
         {kNoControlId, K::kStatic, "Brightness", 0},
         {220, K::kScrollBar, "", 0},
         {221, K::kStatic, "Static", 0},
         {kNoControlId, K::kStatic, "Contrast", 0},
         {223, K::kScrollBar, "", 0},
         {222, K::kStatic, "Static", 0},
         {kNoControlId, K::kStatic, "Saturation", 0},
         {225, K::kScrollBar, "", 0},
         {224, K::kStatic, "Static", 0},
         {kNoControlId, K::kStatic, "Sharpness", 0},
         {227, K::kScrollBar, "", 0},
         {226, K::kStatic, "Static", 0},
         {kNoControlId, K::kStatic, "Smooth", 0},
         {229, K::kScrollBar, "", 0},
         {228, K::kStatic, "Static", 0},
         {kNoControlId, K::kStatic, "Awb", 0},
         {232, K::kScrollBar, "", 0},
         {231, K::kStatic, "Static", 0},
         {230, K::kCheckBox, "rotate", kControlAuto},
         {233, K::kScrollBar, "", 0},
         {234, K::kStatic, "Static", 0},
         {235, K::kStatic, "EV", 0},
     }},
    {kDialogMotionSetup,
     "Motion Det Set",
     151,
     105,
     {
         {kNoControlId, K::kStatic, "MD1", 0},
         {231, K::kEdit, "", 0},
         {kNoControlId, K::kStatic, "MD2", 0},
         {232, K::kEdit, "", 0},
         {1, K::kPushButton, "OK", kControlDefault},
         {2, K::kPushButton, "Cancel", 0},
     }},
};

const ControlTemplate* FindByText(const DialogTemplate& t, int32_t id, const std::string& text) {
  for (const ControlTemplate& c : t.controls) {
    if (c.id == id && (id != kNoControlId || text == c.text)) return &c;
  }
  return nullptr;
}
const ControlTemplate& Item(const DialogTemplate& t, int32_t id) {
  const ControlTemplate* c = FindByText(t, id, "");
  EXPECT_NE(c, nullptr) << id;
  static const ControlTemplate none{};
  return c != nullptr ? *c : none;
}

TEST(DialogResources, ControlsIdsAndTexts) {
  for (const ExpectedDialog& e : kExpected) {
    SCOPED_TRACE(e.id);
    const DialogTemplate* t = FindDialogResource(e.id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, e.id);
    EXPECT_EQ(t->caption, e.caption);
    EXPECT_STREQ(t->font, "MS Shell Dlg");
    EXPECT_EQ(t->font_points, 8);
    EXPECT_EQ(t->cx, e.cx);
    EXPECT_EQ(t->cy, e.cy);
    EXPECT_EQ(t->controls.size(), e.controls.size()) << "no control beyond the expected ones";
    for (const Expected& x : e.controls) {
      SCOPED_TRACE(x.id == kNoControlId ? x.text : std::to_string(x.id));
      const ControlTemplate* c = FindByText(*t, x.id, x.text);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->kind, x.kind);
      EXPECT_EQ(c->text, x.text);
      EXPECT_EQ(c->flags & kMeaningful, x.flags);
    }
    // Ids are unique, so GetDlgItem finds each one.
    for (const ControlTemplate& c : t->controls) {
      if (c.id == kNoControlId) continue;
      EXPECT_EQ(std::count_if(t->controls.begin(), t->controls.end(),
                              [&](const ControlTemplate& o) { return o.id == c.id; }),
                1)
          << c.id;
    }
  }
  // The recording dialog has no close box; Escape does not close it either (no IDCANCEL).
  EXPECT_EQ(FindDialogResource(kDialogRecording)->flags & kDialogSystemMenu, 0u);
  EXPECT_EQ(FindByText(*FindDialogResource(kDialogRecording), IDCANCEL, ""), nullptr);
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
      EXPECT_GE(c.x, 4);
      EXPECT_GE(c.y, 4);
      EXPECT_LE(c.x + c.cx, t.cx - 4);
      EXPECT_LE(c.y + c.cy, t.cy - 4);
      for (const ControlTemplate& o : t.controls) {
        if (&o == &c) continue;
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
    CheckDlgButton(d, kRecordRate1, BST_CHECKED);
    EXPECT_EQ(ClickDialogItem(d, kRecordRate5), DialogInputError::kNone);
    for (int32_t id : {kRecordRate1, kRecordRate3, kRecordRate10}) {
      EXPECT_EQ(IsDlgButtonChecked(d, id), BST_UNCHECKED) << id;
    }
    EXPECT_EQ(IsDlgButtonChecked(d, kRecordRate5), BST_CHECKED);
    EXPECT_EQ(TypeDialogItemText(d, kRecordStatus, "x"), DialogInputError::kReadOnly);
    EXPECT_EQ(TypeDialogItemText(d, kRecordPath, "c:\\tmp\\webcam\\b.avi"),
              DialogInputError::kNone);
    EXPECT_EQ(ClickDialogItem(d, kRecordCancel), DialogInputError::kNone);
  });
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
