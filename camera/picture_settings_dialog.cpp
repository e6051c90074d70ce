/*
 * Runs the modal picture-settings dialog on the window thread, tying each settings row to a dialog
 * control by the start of its name, showing the row's stored value and writing scrolled or toggled
 * values back into vs.settings_values. On WM_INITDIALOG, Open fills the per-row control and label
 * handles in vs.picture_dialog, which Scroll and ShowRow then look up. The EV row is live only for
 * picture formats 1 and 4, and only once both target luminances were read from the camera; a new
 * step is sent when scrolling ends. RunPictureSettingsDialog keeps the dialog object alive for the
 * modal loop and clears the dialog handle afterwards.
 */
#include "camera/picture_settings_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camera/ev_scale.h"
#include "camera/target_luminance.h"
#include "framework/dialog.h"
#include "link/camera_connection.h"
#include "resources/dialogs.h"
#include "state/settings_table.h"

namespace ovix {

namespace {

// Scroll bars for the picture settings run 0..kSettingMax, and a scrolled value is kept in that
// range.
constexpr int32_t kSettingMax = 100;

// The control of a settings row, found by the start of the row's name.
struct RowControl {
  const char* prefix;
  int32_t control;  // scroll bar, or the rotate check box
  int32_t label;    // kNoControlId for the check box
};
// Rows are tried in this order and the first prefix that fits wins, so a name matching two
// prefixes takes the earlier entry.
constexpr RowControl kRowControls[] = {
    {kSettingAwb, kImageAwbBar, kImageAwbValue},
    {kSettingBrightness, kImageBrightnessBar, kImageBrightnessValue},
    {kSettingContrast, kImageContrastBar, kImageContrastValue},
    {kSettingSaturation, kImageSaturationBar, kImageSaturationValue},
    {kSettingSharpness, kImageSharpnessBar, kImageSharpnessValue},
    {kSettingSmooth, kImageSmoothBar, kImageSmoothValue},
    {kSettingRotate, kImageRotate, kNoControlId},
};

const RowControl* FindRowControl(const char* name) {
  for (const RowControl& r : kRowControls) {
    if (SettingNameMatches(name, r.prefix, std::strlen(r.prefix))) return &r;
  }
  return nullptr;
}

void SetNumber(WindowHandle label, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  SetWindowText(label, text);
}

// Any other format leaves the EV row disabled in Open.
bool OffersTargetLuminance(const ViewerState& vs) {
  const uint16_t format = vs.picture_format.load();
  return format == 1 || format == 4;
}

// One open dialog. Runs on the window thread only.
class PictureSettingsDialog {
 public:
  explicit PictureSettingsDialog(ViewerState& vs) : vs_(vs) {}

  // Returns 1 for handled messages and 0 to leave the rest to default handling; WM_COMMAND answers
  // per command id.
  intptr_t Handle(WindowHandle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
      case WM_INITDIALOG:
        Open(dialog);
        return 1;
      case WM_HSCROLL:
        Scroll(reinterpret_cast<WindowHandle>(lparam), LoWord(wparam), HiWord(wparam));
        return 1;
      case WM_COMMAND:
        return Command(dialog, LoWord(wparam));
      default:
        return 0;
    }
  }

 private:
  bool IsRotateRow(int row) const {
    return SettingNameMatches(vs_.settings_names[row], kSettingRotate, std::strlen(kSettingRotate));
  }

  // The rotate row is a check box that any nonzero value checks; every other row shows its value
  // on both its scroll bar and its label.
  void ShowRow(int row) {
    const int32_t value = vs_.settings_values[row].load();
    if (IsRotateRow(row)) {
      SendMessage(vs_.picture_dialog.setting_controls[row], BM_SETCHECK,
                  value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
      return;
    }
    SendMessage(vs_.picture_dialog.setting_controls[row], SBM_SETPOS, static_cast<uintptr_t>(value),
                1);
    SetNumber(vs_.picture_dialog.setting_labels[row], value);
  }

  void ShowTargetLuminance() {
    const int d = vs_.picture_dialog.target_y_default, y = vs_.picture_dialog.target_y;
    SendMessage(vs_.picture_dialog.ev_scrollbar, SBM_SETRANGE, 0, kEvMaxPosition);
    SendMessage(vs_.picture_dialog.ev_scrollbar, SBM_SETPOS, EvPositionFromLuminance(y, d), 1);
    // The label shows step minus 9, so -9..9: with d = 128 and y = 128, step 9 is shown as 0 at
    // position 50.
    SetNumber(vs_.picture_dialog.ev_label, EvStepFromLuminance(y, d) - kEvMiddleStep);
  }

  void Open(WindowHandle dialog) {
    vs_.picture_dialog.image_dialog = dialog;
    // All handles are cleared first so rows without a control stay null; Scroll rejects a null bar
    // before searching, so those rows never match.
    for (int i = 0; i < kSettingsCount; ++i) {
      vs_.picture_dialog.setting_controls[i] = nullptr;
      vs_.picture_dialog.setting_labels[i] = nullptr;
    }
    for (int i = 0; i < kSettingsCount; ++i) {
      const RowControl* r = FindRowControl(vs_.settings_names[i]);
      if (r == nullptr) continue;
      vs_.picture_dialog.setting_controls[i] = GetDlgItem(dialog, r->control);
      if (r->label != kNoControlId) {
        vs_.picture_dialog.setting_labels[i] = GetDlgItem(dialog, r->label);
        // Only scroll-bar rows get a range; the rotate check box has no label and no range.
        SendMessage(vs_.picture_dialog.setting_controls[i], SBM_SETRANGE, 0, kSettingMax);
      }
      ShowRow(i);
    }

    vs_.picture_dialog.ev_scrollbar = GetDlgItem(dialog, kImageEvBar);
    vs_.picture_dialog.ev_label = GetDlgItem(dialog, kImageEvValue);
    if (!OffersTargetLuminance(vs_)) {
      SetWindowText(vs_.picture_dialog.ev_label, "0");
      EnableWindow(vs_.picture_dialog.ev_label, false);
      EnableWindow(vs_.picture_dialog.ev_scrollbar, false);
      return;
    }
    // A camera that does not answer leaves the EV row as the template has it.
    if (GetTargetY(vs_, &vs_.picture_dialog.target_y_default, true) == kLinkFailure) return;
    if (GetTargetY(vs_, &vs_.picture_dialog.target_y, false) == kLinkFailure) return;
    // Set only after both reads succeeded; until then scrolling the EV bar changes nothing.
    ev_known_ = true;
    ShowTargetLuminance();
  }

  void Scroll(WindowHandle bar, uint16_t code, uint16_t position) {
    if (bar == nullptr) return;
    if (bar == vs_.picture_dialog.ev_scrollbar) {
      if (OffersTargetLuminance(vs_)) ScrollTargetLuminance(code, position);
      return;
    }
    for (int i = 0; i < kSettingsCount; ++i) {
      if (vs_.picture_dialog.setting_controls[i] != bar) continue;
      // A hand-edited settings file may hold any number: it is brought into range first, so
      // a step never overflows.
      int32_t value = std::clamp(vs_.settings_values[i].load(), 0, kSettingMax);
      // A stored 100 with SB_LINERIGHT becomes 101 and is clamped back to 100 before it is stored.
      if (code == SB_LINELEFT) --value;
      if (code == SB_LINERIGHT) ++value;
      if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) value = position;
      value = std::clamp(value, 0, kSettingMax);
      vs_.settings_values[i].store(value);
      ShowRow(i);
      return;
    }
  }

  void ScrollTargetLuminance(uint16_t code, uint16_t position) {
    // Without the camera's default the scale means nothing; nothing is sent for it.
    if (!ev_known_) return;
    const int d = vs_.picture_dialog.target_y_default;
    // Line steps start from the step the current target falls in, kept within 0..18.
    int step = EvStepFromLuminance(vs_.picture_dialog.target_y, d);
    if (code == SB_LINELEFT && step > 0) --step;
    if (code == SB_LINERIGHT && step < kEvMaxStep) ++step;
    if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
      step = EvStepFromLuminance(LuminanceFromEvPosition(position, d), d);
    }
    // With d = 128, a line left from step 9 gives step 8: 128 + 128 * -1 / 9 = 114, shown at
    // position 114 * 50 / 128 = 44 and labelled -1.
    vs_.picture_dialog.target_y = static_cast<uint8_t>(LuminanceFromEvStep(step, d));
    SendMessage(vs_.picture_dialog.ev_scrollbar, SBM_SETPOS,
                EvPositionFromLuminance(vs_.picture_dialog.target_y, d), 1);
    SetNumber(vs_.picture_dialog.ev_label, step - kEvMiddleStep);
    // Only SB_ENDSCROLL sends the target to the camera; line and thumb codes just update the
    // stored value and the scale.
    if (code == SB_ENDSCROLL) SetTargetY(vs_, vs_.picture_dialog.target_y);
  }

  intptr_t Command(WindowHandle dialog, int32_t id) {
    switch (id) {
      case kImageRotate:
        for (int i = 0; i < kSettingsCount; ++i) {
          if (IsRotateRow(i)) {
            // Each row named as rotate stores 1 when the box is checked and 0 otherwise.
            vs_.settings_values[i].store(IsDlgButtonChecked(dialog, kImageRotate) != 0 ? 1 : 0);
          }
        }
        return 1;
      case kImageReset:
        Reset();
        return 1;
      case IDOK:
      case IDCANCEL:
        EndDialog(dialog, id);
        return 1;
      default:
        return 0;
    }
  }

  void Reset() {
    for (int i = 0; i < kSettingsCount; ++i) {
      const SettingDefault* d = FindSettingDefault(vs_.settings_names[i]);
      // Rows without a default, or whose default is not a picture setting, keep their value.
      if (d == nullptr || !d->picture) continue;
      vs_.settings_values[i].store(d->value);
      ShowRow(i);
    }
    if (!OffersTargetLuminance(vs_)) return;
    vs_.picture_dialog.target_y = vs_.picture_dialog.target_y_default;
    if (ev_known_) ShowTargetLuminance();
    // ResetTargetY is called even when the EV row was never read, while the scale is redrawn only
    // when it was.
    ResetTargetY(vs_);
  }

  ViewerState& vs_;
  // The camera told its default and current target luminance when the dialog opened.
  bool ev_known_ = false;
};

}  // namespace

intptr_t RunPictureSettingsDialog(ViewerState& vs) {
  // With the stop flag set no dialog opens and -1 is returned.
  if (vs.stop_flag.load() != 0) return -1;
  PictureSettingsDialog dialog(vs);
  const intptr_t result = DialogBoxParam(
      kDialogPictureSettings, vs.video_window,
      [&dialog](WindowHandle d, uint32_t m, uintptr_t w, intptr_t l) {
        return dialog.Handle(d, m, w, l);
      },
      0);
  // Cleared once the modal loop returns, so vs no longer holds the closed dialog's handle.
  vs.picture_dialog.image_dialog = nullptr;
  return result;
}

}  // namespace ovix
