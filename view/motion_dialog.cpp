/*
 * Runs the motion-sensitivity dialog. RunMotionDialog opens it modally and hands every message to
 * Handle. On WM_INITDIALOG, Handle fills the two edit fields from md_sensitivity. On OK, it parses
 * them back, stores them and queues the sensitivity command. The edit handles in md_edit_windows
 * are valid only while the dialog is open.
 */
#include "view/motion_dialog.h"

#include <cstdio>

#include "framework/dialog.h"
#include "link/command_slots.h"
#include "resources/dialogs.h"
#include "view/motion_region.h"

namespace ovix {

namespace {

constexpr int32_t kSensitivityMax = 99;
constexpr int kEditTextSize = 257;  // 256 characters and the NUL

intptr_t Open(ViewerState& vs, WindowHandle dialog) {
  vs.md_edit_windows[0] = GetDlgItem(dialog, kMotionSensitivity1);
  vs.md_edit_windows[1] = GetDlgItem(dialog, kMotionSensitivity2);
  for (int i = 0; i < 2; ++i) {
    char text[8];
    // Eight bytes hold any uint8_t value in decimal, with its NUL.
    std::snprintf(text, sizeof text, "%d", vs.md_sensitivity[i].load());
    SetWindowText(vs.md_edit_windows[i], text);
  }
  return 1;
}

void Accept(ViewerState& vs, WindowHandle dialog) {
  for (int i = 0; i < 2; ++i) {
    char text[kEditTextSize] = {};
    GetWindowText(vs.md_edit_windows[i], text, sizeof text);
    // ParseSensitivity returns only 0..99, so the cast to uint8_t keeps the value.
    vs.md_sensitivity[i].store(static_cast<uint8_t>(ParseSensitivity(text)));
  }
  EndDialog(dialog, IDOK);
  char command[kCommandTextSize];
  FormatSensitivityCommand(command, sizeof command, vs.md_sensitivity[0].load(),
                           vs.md_sensitivity[1].load());
  QueueCommand(vs, command);
}

intptr_t Handle(ViewerState& vs, WindowHandle dialog, uint32_t message, uintptr_t wparam) {
  if (message == WM_INITDIALOG) return Open(vs, dialog);
  // A nonzero high word is a control notification rather than a button press, so it is left to the
  // default handling.
  if (message != WM_COMMAND || HiWord(wparam) != 0) return 0;
  switch (LoWord(wparam)) {
    case IDOK:
      Accept(vs, dialog);
      return 1;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int32_t ParseSensitivity(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int32_t value = 0;
  // Past 99 the number only matters as "too large": stop growing it there.
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Example: "1234" grows to 1, 12, 123 and then stops at 123 > 99, giving 99; the value never
    // passes 999, so it cannot overflow.
    if (value <= kSensitivityMax) value = value * 10 + (*p - '0');
  }
  // A minus sign gives 0 even for "-0" or a sign with no digits.
  if (negative) return 0;
  return value > kSensitivityMax ? kSensitivityMax : value;
}

intptr_t RunMotionDialog(ViewerState& vs) {
  // While stopping, the dialog is not opened and -1 is returned.
  if (vs.stop_flag.load() != 0) return -1;
  const intptr_t result = DialogBoxParam(
      kDialogMotionSetup, vs.video_window,
      [&vs](WindowHandle d, uint32_t m, uintptr_t w, intptr_t) { return Handle(vs, d, m, w); }, 0);
  // The fields' handles die with the dialog.
  vs.md_edit_windows[0] = vs.md_edit_windows[1] = nullptr;
  return result;
}

}  // namespace ovix
