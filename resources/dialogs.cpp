/*
 * Keeps the recording, picture-settings and motion-detection dialogs as constant templates and
 * runs one by its resource id. FindDialogResource scans the template array for the id.
 * DialogBoxParam passes the match, with the caller's procedure and parameter, to
 * DialogBoxIndirectParam, which runs it modally and returns its result. Each control row gives
 * kind, id, text, position and size in dialog units, then style flags.
 */
#include "resources/dialogs.h"

#include <utility>

namespace ovix {

namespace {

using K = ControlKind;
// Radio buttons that check themselves on a click. Only the first rate button also carries
// kControlGroup, so the four rates form one set, closed by the group flag of the "Save as" label.
constexpr uint32_t kAutoRadio = kControlAuto;
// Style of the recorder's log (kRecordStatus): several lines the user can read but not edit, with
// a vertical scroll bar.
constexpr uint32_t kLogBox = kControlMultiline | kControlReadOnly | kControlVScroll;

// In tab order; positions and sizes in dialog units.
constexpr ControlTemplate kRecordingControls[] = {
    {K::kStatic, kRecordRateLabel, "Frame rate", 7, 9, 42, 8, kControlGroup},
    {K::kRadioButton, kRecordRate1, "1", 50, 8, 24, 10, kAutoRadio | kControlGroup},
    {K::kRadioButton, kRecordRate3, "3", 80, 8, 24, 10, kAutoRadio},
    {K::kRadioButton, kRecordRate5, "5", 110, 8, 24, 10, kAutoRadio},
    {K::kRadioButton, kRecordRate10, "10", 140, 8, 26, 10, kAutoRadio},
    {K::kStatic, kNoControlId, "Save as", 7, 31, 42, 8, kControlGroup},
    {K::kEdit, kRecordPath, "", 50, 29, 149, 13, kControlAutoHScroll},
    {K::kPushButton, kRecordStart, "START", 7, 68, 50, 14, kControlDefault},
    {K::kPushButton, kRecordStop, "STOP", 61, 68, 50, 14, 0},
    {K::kPushButton, kRecordCancel, "CANCEL", 149, 68, 50, 14, 0},
    {K::kEdit, kRecordStatus, "", 206, 7, 133, 75, kLogBox},
};

// One row per setting: name, scroll bar, value label; rows 18 units apart.
constexpr ControlTemplate kPictureSettingsControls[] = {
    {K::kStatic, kNoControlId, "Brightness", 10, 11, 50, 8, 0},
    {K::kScrollBar, kImageBrightnessBar, "", 64, 10, 160, 10, 0},
    {K::kStatic, kImageBrightnessValue, "Static", 232, 11, 40, 8, 0},
    {K::kStatic, kNoControlId, "Contrast", 10, 29, 50, 8, 0},
    {K::kScrollBar, kImageContrastBar, "", 64, 28, 160, 10, 0},
    {K::kStatic, kImageContrastValue, "Static", 232, 29, 40, 8, 0},
    {K::kStatic, kNoControlId, "Saturation", 10, 47, 50, 8, 0},
    {K::kScrollBar, kImageSaturationBar, "", 64, 46, 160, 10, 0},
    {K::kStatic, kImageSaturationValue, "Static", 232, 47, 40, 8, 0},
    {K::kStatic, kNoControlId, "Sharpness", 10, 65, 50, 8, 0},
    {K::kScrollBar, kImageSharpnessBar, "", 64, 64, 160, 10, 0},
    {K::kStatic, kImageSharpnessValue, "Static", 232, 65, 40, 8, 0},
    {K::kStatic, kNoControlId, "Smooth", 10, 83, 50, 8, 0},
    {K::kScrollBar, kImageSmoothBar, "", 64, 82, 160, 10, 0},
    {K::kStatic, kImageSmoothValue, "Static", 232, 83, 40, 8, 0},
    {K::kStatic, kNoControlId, "Awb", 10, 101, 50, 8, 0},
    {K::kScrollBar, kImageAwbBar, "", 64, 100, 160, 10, 0},
    {K::kStatic, kImageAwbValue, "Static", 232, 101, 40, 8, 0},
    {K::kCheckBox, kImageRotate, "rotate", 10, 118, 60, 10, kControlAuto},
    {K::kStatic, kImageEvLabel, "EV", 10, 137, 50, 8, 0},
    {K::kScrollBar, kImageEvBar, "", 64, 136, 160, 10, 0},
    {K::kStatic, kImageEvValue, "Static", 232, 137, 40, 8, 0},
    {K::kPushButton, kImageReset, "RESET", 10, 154, 50, 14, 0},
    {K::kPushButton, IDOK, "OK", 222, 154, 50, 14, kControlDefault},
    {K::kPushButton, IDCANCEL, "CANCEL", 166, 154, 50, 14, kControlHidden},
};

// Two edit boxes under the labels MD1 and MD2 take the two sensitivities; OK is the default button
// and Cancel stays visible here.
constexpr ControlTemplate kMotionSetupControls[] = {
    {K::kStatic, kNoControlId, "MD1", 20, 10, 110, 8, 0},
    {K::kEdit, kMotionSensitivity1, "", 20, 20, 110, 13, kControlAutoHScroll},
    {K::kStatic, kNoControlId, "MD2", 20, 40, 110, 8, 0},
    {K::kEdit, kMotionSensitivity2, "", 20, 50, 110, 13, kControlAutoHScroll},
    {K::kPushButton, IDOK, "OK", 20, 80, 50, 14, kControlDefault},
    {K::kPushButton, IDCANCEL, "Cancel", 80, 80, 50, 14, 0},
};

// The recording dialog has no close box: it stays open for the whole recording.
constexpr DialogTemplate kDialogs[] = {
    {kDialogRecording, "avictrl", "MS Shell Dlg", 8, 346, 89, kDialogCentred, kRecordingControls},
    {kDialogPictureSettings, "Image Ctrl", "MS Shell Dlg", 8, 282, 175,
     kDialogCentred | kDialogSystemMenu, kPictureSettingsControls},
    {kDialogMotionSetup, "Motion Det Set", "MS Shell Dlg", 8, 151, 105,
     kDialogCentred | kDialogSystemMenu, kMotionSetupControls},
};

}  // namespace

const DialogTemplate* FindDialogResource(uint32_t id) {
  for (const DialogTemplate& t : kDialogs) {
    // The ids 218, 221 and 228 differ, so the first match is the only one.
    if (t.id == id) return &t;
  }
  return nullptr;
}

intptr_t DialogBoxParam(uint32_t id, WindowHandle parent, DialogProc proc, intptr_t param) {
  const DialogTemplate* t = FindDialogResource(id);
  // An id without a template, such as the menu's 210, opens no dialog.
  if (t == nullptr) return -1;
  // The template pointer refers to the static array, so it stays valid for the whole modal run;
  // the procedure is moved into the call.
  return DialogBoxIndirectParam(*t, parent, std::move(proc), param);
}

}  // namespace ovix
