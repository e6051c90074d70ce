#pragma once
// Modal dialogs as models. A dialog is made from a template (caption, size and controls in
// dialog units); its procedure changes the controls through the calls below, as a dialog
// procedure does elsewhere, and a host (the script host, the desktop window) shows the model,
// turns the user's actions into the procedure's messages and returns when the dialog ends.
//
// Dialogs and their controls are windows: their handles can be kept and used from any thread
// (a recorder writes into its dialog's status box), and once the dialog has ended every call on
// them fails harmlessly. The procedure itself always runs on the thread that opened the dialog.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/window.h"

namespace ovix {

enum class ControlKind : uint8_t {
  kStatic,      // label
  kEdit,        // edit box
  kPushButton,  // push button
  kRadioButton,
  kCheckBox,
  kScrollBar,  // horizontal scroll bar
};
const char* ControlKindName(ControlKind kind);

// Control style flags.
constexpr uint32_t kControlDefault = 1u << 0;      // the default push button
constexpr uint32_t kControlAuto = 1u << 1;         // radio/check box that checks itself on a click
constexpr uint32_t kControlGroup = 1u << 2;        // first control of a group (radio buttons)
constexpr uint32_t kControlHidden = 1u << 3;       // created invisible
constexpr uint32_t kControlDisabled = 1u << 4;     // created disabled
constexpr uint32_t kControlMultiline = 1u << 5;    // edit box of several lines
constexpr uint32_t kControlReadOnly = 1u << 6;     // edit box the user cannot type into
constexpr uint32_t kControlAutoHScroll = 1u << 7;  // edit box scrolling sideways as text grows
constexpr uint32_t kControlVScroll = 1u << 8;      // edit box with a vertical scroll bar

// Dialog style flags.
constexpr uint32_t kDialogCentred = 1u << 0;     // centred over its owner
constexpr uint32_t kDialogSystemMenu = 1u << 1;  // caption bar with a close box

constexpr int32_t kNoControlId = -1;  // a label no procedure addresses

struct ControlTemplate {
  ControlKind kind = ControlKind::kStatic;
  int32_t id = kNoControlId;
  const char* text = "";
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t flags = 0;
};

struct DialogTemplate {
  uint32_t id = 0;  // resource number
  const char* caption = "";
  const char* font = "MS Shell Dlg";
  int16_t font_points = 8;
  int16_t cx = 0, cy = 0;  // dialog units
  uint32_t flags = 0;
  std::span<const ControlTemplate> controls;
};

// A dialog procedure: returns non-zero when it handled the message.
using DialogProc = std::function<intptr_t(WindowHandle dialog, uint32_t message, uintptr_t wparam,
                                          intptr_t lparam)>;

// ---- The host ----

// Called with an open dialog on the thread that opened it; shows it, feeds the user's actions
// to it (ClickDialogItem and the like) and returns once IsDialogEnded says so. A runner that
// returns earlier (the host is closing) ends the dialog with the result -1.
using DialogRunner = std::function<void(WindowHandle dialog)>;
// Installs the runner for the calling program; returns the previous one.
DialogRunner SetDialogRunner(DialogRunner runner);

// Installs a runner for a scope and puts the previous one back.
class ScopedDialogRunner {
 public:
  explicit ScopedDialogRunner(DialogRunner runner)
      : previous_(SetDialogRunner(std::move(runner))) {}
  ~ScopedDialogRunner() { SetDialogRunner(std::move(previous_)); }
  ScopedDialogRunner(const ScopedDialogRunner&) = delete;
  ScopedDialogRunner& operator=(const ScopedDialogRunner&) = delete;

 private:
  DialogRunner previous_;
};

// Makes the dialog from the template, sends WM_INITDIALOG (lparam = param) and hands it to the
// runner until EndDialog; returns EndDialog's result. With no runner installed nothing is made
// and the result is -1 at once.
intptr_t DialogBoxIndirectParam(const DialogTemplate& dialog_template, WindowHandle parent,
                                DialogProc proc, intptr_t param);

// A message box: the text, an OK button (IDOK, also Escape) and the caption, opened over owner
// like any dialog (resource number 0) and sized for its text. Returns IDOK once the user
// closed it, -1 when no host shows dialogs. Only on the thread that runs the dialogs.
intptr_t MessageBoxA(WindowHandle owner, const char* text, const char* caption);

// ---- What dialog procedures call ----

// Marks the dialog ended with this result; it closes when control returns to the host.
bool EndDialog(WindowHandle dialog, intptr_t result);
// The first control with this id, or nullptr.
WindowHandle GetDlgItem(WindowHandle dialog, int32_t id);
// The control's id, or 0 for anything that is not a dialog control.
int32_t GetDlgCtrlID(WindowHandle control);
// WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, BM_SETCHECK, BM_GETCHECK, SBM_SETRANGE,
// SBM_SETRANGEREDRAW, SBM_GETRANGE, SBM_SETPOS and SBM_GETPOS on a control (the text ones also
// on the dialog: its caption); 0 for anything else.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t SendDlgItemMessage(WindowHandle dialog, int32_t id, uint32_t message, uintptr_t wparam,
                            intptr_t lparam);
bool SetWindowText(WindowHandle window, const char* text);
// Copies at most size - 1 bytes and a terminating NUL; returns the bytes copied.
int32_t GetWindowText(WindowHandle window, char* buffer, int32_t size);
bool SetDlgItemText(WindowHandle dialog, int32_t id, const char* text);
int32_t GetDlgItemText(WindowHandle dialog, int32_t id, char* buffer, int32_t size);
bool CheckDlgButton(WindowHandle dialog, int32_t id, uint32_t check);
uint32_t IsDlgButtonChecked(WindowHandle dialog, int32_t id);
// Returns true when the control was disabled before the call.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);
// Returns true when the control was visible before the call.
bool ShowWindow(WindowHandle window, bool show);
bool IsWindowVisible(WindowHandle window);

// ---- What hosts read and do (the actions on the thread that opened the dialog) ----

struct ControlView {
  WindowHandle handle = nullptr;
  ControlKind kind = ControlKind::kStatic;
  int32_t id = kNoControlId;
  std::string text;
  Rect rect;  // dialog units
  uint32_t flags = 0;
  bool enabled = true;
  bool visible = true;
  uint32_t check = BST_UNCHECKED;
  int32_t range_min = 0, range_max = 0, position = 0;
};

struct DialogView {
  uint32_t resource_id = 0;
  std::string caption;
  std::string font;
  int16_t font_points = 0;
  int16_t cx = 0, cy = 0;  // dialog units
  uint32_t flags = 0;
  WindowHandle owner = nullptr;       // the parent it was opened with
  std::vector<ControlView> controls;  // in template (tab) order
  bool ended = false;
  intptr_t result = 0;
};

// A consistent copy of the dialog's state (the window's invalidation count grows with every
// change). False for a handle that is not an open dialog.
bool GetDialogView(WindowHandle dialog, DialogView* out);
// The window the dialog was opened over (the parent given to DialogBoxIndirectParam), so that a
// host showing several controls puts it over the one it belongs to; nullptr for none or for a
// handle that is not an open dialog.
WindowHandle GetDialogOwner(WindowHandle dialog);
// True once EndDialog was called, and for a handle that is not an open dialog.
bool IsDialogEnded(WindowHandle dialog);

enum class DialogInputError {
  kNone,
  kNoDialog,   // not an open dialog
  kNoControl,  // no control with that id
  kWrongKind,  // the action does not apply to that kind of control
  kDisabled,
  kHidden,
  kReadOnly,
  kNeedsPosition,  // a thumb code without a position
  kNoPosition,     // a position with a code that carries none
  kOutOfRange,     // a thumb position outside the scroll bar's range
};

// The user clicks a push button, radio button or check box: an automatic radio button becomes
// the checked one of its group, an automatic check box toggles, then the procedure receives
// WM_COMMAND (id | BN_CLICKED << 16, control).
DialogInputError ClickDialogItem(WindowHandle dialog, int32_t id);
// The user replaces an edit box's text: the procedure receives WM_COMMAND with EN_CHANGE.
DialogInputError TypeDialogItemText(WindowHandle dialog, int32_t id, const char* text);
// The user works a scroll bar: the procedure receives WM_HSCROLL (code | position << 16, bar).
// Only SB_THUMBPOSITION and SB_THUMBTRACK carry a position (within the bar's range); the bar
// itself does not move: the procedure sets its position.
DialogInputError ScrollDialogItem(WindowHandle dialog, int32_t id, uint16_t code,
                                  const int32_t* position);
// Escape, or the close box: the procedure receives WM_COMMAND for IDCANCEL.
DialogInputError CancelDialog(WindowHandle dialog);

// Dialog units to pixels for a font whose average character is base_x wide and base_y high.
Rect MapDialogRect(const Rect& units, int32_t base_x, int32_t base_y);

}  // namespace ovix
