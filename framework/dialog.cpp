/*
 * Keeps modal dialogs as in-memory models. DialogBoxIndirectParam builds a DialogWindow that owns
 * its DialogControls from a template, registers every handle in the lookup maps, sends
 * WM_INITDIALOG, hands the dialog to the installed runner until it has ended, then unregisters the
 * handles. Procedure-side calls (SendMessage, SetDlgItemText, EnableWindow and the like) and
 * host-side calls (GetDialogView, ClickDialogItem and the like) look handles up in those maps
 * under g_lock, so a handle of a finished dialog finds nothing and the call returns its failure
 * value. Every state change bumps the dialog window's invalidation counter. Host actions check and
 * update state under the lock, then release it before calling the procedure, so the procedure can
 * call back into these functions.
 */
#include "framework/dialog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace ovix {

namespace {

// Declared ahead so that each control can point back to the dialog that owns it.
struct DialogWindow;

struct DialogControl : Window {
  // Set on creation to the dialog that owns this control; change marks go to the dialog, not to
  // the control.
  DialogWindow* dialog = nullptr;
  ControlKind kind = ControlKind::kStatic;
  int32_t id = kNoControlId;
  std::string text;
  // Computed from the template's position and size, both in dialog units: x 10 and cx 50 give left
  // 10 and right 60.
  Rect rect;
  uint32_t flags = 0;
  bool enabled = true;
  bool visible = true;
  // Only checkable kinds use this, and it only holds BST_UNCHECKED or BST_CHECKED, because
  // BM_SETCHECK and ClickDialogItem both write just those two values.
  uint32_t check = BST_UNCHECKED;
  int32_t range_min = 0, range_max = 0, position = 0;
};

struct DialogWindow : Window {
  uint32_t resource_id = 0;
  std::string caption;
  std::string font;
  int16_t font_points = 0;
  int16_t cx = 0, cy = 0;
  uint32_t flags = 0;
  // Kept in template order, which FindItem's first match and the radio group walk both depend on.
  std::vector<std::unique_ptr<DialogControl>> controls;
  DialogProc proc;
  WindowHandle owner = nullptr;
  // Set once by EndDialog; later EndDialog calls keep the first result. The dialog also counts as
  // ended when the runner returns without it, and then DialogBoxIndirectParam returns -1.
  bool ended = false;
  intptr_t result = 0;
};

// Every open dialog and control by handle, and all their state, under one lock: handles may be
// used from any thread and outlive their dialog. The lock is never held while a procedure runs.
std::mutex g_lock;
// Keyed by the object's own address, which is also its handle. Entries are erased before the
// object is freed, so a lookup never reaches freed memory.
std::unordered_map<const Window*, DialogWindow*> g_dialogs;
std::unordered_map<const Window*, DialogControl*> g_controls;
// Read and swapped only under g_lock, and copied out before it is called.
DialogRunner g_runner;

DialogWindow* FindDialog(WindowHandle w) {
  auto it = g_dialogs.find(w);
  return it == g_dialogs.end() ? nullptr : it->second;
}
DialogControl* FindControl(WindowHandle w) {
  auto it = g_controls.find(w);
  return it == g_controls.end() ? nullptr : it->second;
}
// Returns the first control with a matching id, so with duplicate ids the later controls can't be
// reached by id. A null dialog (from a failed FindDialog) yields null.
DialogControl* FindItem(DialogWindow* dialog, int32_t id) {
  if (dialog == nullptr) return nullptr;
  for (auto& c : dialog->controls) {
    if (c->id == id) return c.get();
  }
  return nullptr;
}

// The count lives on the dialog for changes to its controls as well, so a host watching one
// counter sees every change.
void Changed(Window* w) {
  w->invalidations.fetch_add(1);
}

bool IsButton(ControlKind kind) {
  return kind == ControlKind::kPushButton || kind == ControlKind::kRadioButton ||
         kind == ControlKind::kCheckBox;
}
bool IsCheckable(ControlKind kind) {
  return kind == ControlKind::kRadioButton || kind == ControlKind::kCheckBox;
}

// Copies at most size - 1 bytes and always writes the NUL: "hello" into a buffer of size 4 gives
// "hel" and returns 3. A null buffer or a size of zero or less copies nothing.
int32_t CopyText(const std::string& text, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

// Messages on a control, with g_lock held.
intptr_t ControlMessage(DialogControl* c, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Messages that don't fit the control's kind do nothing and return 0, so a caller can't tell
  // them apart from a legitimate 0 result.
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lparam);
      c->text = text != nullptr ? text : "";
      Changed(c->dialog);
      return 1;
    }
    case WM_GETTEXT:
      return CopyText(c->text, reinterpret_cast<char*>(lparam), static_cast<int32_t>(wparam));
    case WM_GETTEXTLENGTH:
      return static_cast<intptr_t>(c->text.size());
    case BM_SETCHECK:
      if (IsCheckable(c->kind)) {
        // Any value other than BST_UNCHECKED stores BST_CHECKED.
        c->check = wparam != BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
        Changed(c->dialog);
      }
      return 0;
    case BM_GETCHECK:
      return IsCheckable(c->kind) ? c->check : BST_UNCHECKED;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      const auto low = static_cast<int32_t>(wparam);
      const auto high = static_cast<int32_t>(lparam);
      // A range with low above high is refused and leaves the bar as it was.
      if (c->kind != ControlKind::kScrollBar || low > high) return 0;
      const int32_t old = c->position;
      c->range_min = low;
      c->range_max = high;
      // The position is pulled into the new range: position 80 with a new range of 0..50 becomes
      // 50, and the call returns 80.
      c->position = std::clamp(c->position, low, high);
      Changed(c->dialog);
      return old;
    }
    case SBM_GETRANGE:
      if (c->kind != ControlKind::kScrollBar) return 0;
      // Either pointer may be null to skip that bound; both arrive as addresses packed into wparam
      // and lparam.
      if (wparam != 0) *reinterpret_cast<int32_t*>(wparam) = c->range_min;
      if (lparam != 0) *reinterpret_cast<int32_t*>(lparam) = c->range_max;
      return 1;
    case SBM_SETPOS: {
      if (c->kind != ControlKind::kScrollBar) return 0;
      const int32_t old = c->position;
      // Clamped to the range: with range 0..10, asking for 15 stores 10 and returns the previous
      // position.
      c->position = std::clamp(static_cast<int32_t>(wparam), c->range_min, c->range_max);
      Changed(c->dialog);
      return old;
    }
    case SBM_GETPOS:
      return c->kind == ControlKind::kScrollBar ? c->position : 0;
    default:
      return 0;
  }
}

// Sends a message to the dialog's procedure; the caller holds no lock.
intptr_t CallProc(DialogWindow* dialog, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Must not be called with g_lock held: std::mutex isn't recursive, so a procedure that calls any
  // locking function from this file would block forever.
  return dialog->proc ? dialog->proc(dialog, message, wparam, lparam) : 0;
}

// The checks shared by the user's actions; with g_lock held.
DialogInputError FindInputControl(WindowHandle dialog_handle, int32_t id, DialogWindow** dialog,
                                  DialogControl** control) {
  *dialog = FindDialog(dialog_handle);
  // An ended dialog counts as absent here, so no user action reaches a dialog that is closing.
  if (*dialog == nullptr || (*dialog)->ended) return DialogInputError::kNoDialog;
  *control = FindItem(*dialog, id);
  if (*control == nullptr) return DialogInputError::kNoControl;
  return DialogInputError::kNone;
}

// The order fixes which error wins: a hidden, disabled control of the wrong kind reports
// kWrongKind, and a hidden disabled one reports kHidden.
DialogInputError UsableBy(const DialogControl* c, bool kind_fits) {
  if (!kind_fits) return DialogInputError::kWrongKind;
  if (!c->visible) return DialogInputError::kHidden;
  if (!c->enabled) return DialogInputError::kDisabled;
  return DialogInputError::kNone;
}

// An automatic radio button's group: from the nearest control at or before it that starts a
// group, up to the next one that does.
void CheckRadioInGroup(DialogWindow* dialog, DialogControl* clicked) {
  // The clicked control must belong to this dialog, because the search below doesn't stop at the
  // end of the list.
  auto& cs = dialog->controls;
  size_t at = 0;
  while (cs[at].get() != clicked) ++at;
  // The walk back stops on a control that carries kControlGroup or at index 0. The walk forward
  // stops before the next control that carries it.
  size_t first = at;
  while (first > 0 && (cs[first]->flags & kControlGroup) == 0) --first;
  size_t end = at + 1;
  while (end < cs.size() && (cs[end]->flags & kControlGroup) == 0) ++end;
  // With [A(group), B, C, D(group)] and C clicked, first is 0 and end is 3, so A, B and C are
  // cleared and C is checked. Non-automatic radio buttons in the range keep their state.
  for (size_t i = first; i < end; ++i) {
    if (cs[i]->kind == ControlKind::kRadioButton && (cs[i]->flags & kControlAuto) != 0) {
      cs[i]->check = BST_UNCHECKED;
    }
  }
  clicked->check = BST_CHECKED;
}

// Sets a control's enabled or visible state; returns the previous one, or -1 for a handle that
// is no control.
int SwapState(WindowHandle window, bool DialogControl::*state, bool value) {
  std::lock_guard lock(g_lock);
  DialogControl* c = FindControl(window);
  if (c == nullptr) return -1;
  // One function serves both the enabled and the visible flag through a member pointer. A change
  // is only marked when the value really flips.
  const bool old = c->*state;
  if (old != value) {
    c->*state = value;
    Changed(c->dialog);
  }
  return old ? 1 : 0;
}

bool ReadState(WindowHandle window, bool DialogControl::*state) {
  std::lock_guard lock(g_lock);
  const DialogControl* c = FindControl(window);
  // False for any handle that isn't a control, including a dialog handle.
  return c != nullptr && c->*state;
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kStatic:
      return "label";
    case ControlKind::kEdit:
      return "edit box";
    case ControlKind::kPushButton:
      return "push button";
    case ControlKind::kRadioButton:
      return "radio button";
    case ControlKind::kCheckBox:
      return "check box";
    case ControlKind::kScrollBar:
      return "scroll bar";
  }
  // Reached only for values outside the enumerators.
  return "control";
}

DialogRunner SetDialogRunner(DialogRunner runner) {
  std::lock_guard lock(g_lock);
  std::swap(g_runner, runner);
  return runner;
}

intptr_t DialogBoxIndirectParam(const DialogTemplate& t, WindowHandle parent, DialogProc proc,
                                intptr_t param) {
  DialogRunner runner;
  {
    std::lock_guard lock(g_lock);
    // Copied so that the runner runs without the lock held; a later SetDialogRunner doesn't affect
    // a dialog already running.
    runner = g_runner;
  }
  if (!runner) return -1;

  auto dialog = std::make_unique<DialogWindow>();
  dialog->resource_id = t.id;
  dialog->caption = t.caption != nullptr ? t.caption : "";
  dialog->font = t.font != nullptr ? t.font : "";
  dialog->font_points = t.font_points;
  dialog->cx = t.cx;
  dialog->cy = t.cy;
  dialog->flags = t.flags;
  dialog->proc = std::move(proc);
  dialog->owner = parent;
  for (const ControlTemplate& ct : t.controls) {
    auto c = std::make_unique<DialogControl>();
    c->dialog = dialog.get();
    c->parent = dialog.get();
    c->kind = ct.kind;
    c->id = ct.id;
    c->text = ct.text != nullptr ? ct.text : "";
    c->rect = Rect{ct.x, ct.y, ct.x + ct.cx, ct.y + ct.cy};
    c->flags = ct.flags;
    c->enabled = (ct.flags & kControlDisabled) == 0;
    c->visible = (ct.flags & kControlHidden) == 0;
    dialog->controls.push_back(std::move(c));
  }
  {
    std::lock_guard lock(g_lock);
    // Registered only once fully built, so no other thread can find a dialog whose control list is
    // still being filled.
    g_dialogs[dialog.get()] = dialog.get();
    for (auto& c : dialog->controls) g_controls[c.get()] = c.get();
  }

  // The return value of WM_INITDIALOG is ignored. If the procedure ends the dialog here, the
  // runner is never called.
  CallProc(dialog.get(), WM_INITDIALOG, 0, param);
  if (!IsDialogEnded(dialog.get())) runner(dialog.get());

  intptr_t result = -1;
  {
    std::lock_guard lock(g_lock);
    // A runner that returned without EndDialog leaves the result at -1.
    if (dialog->ended) result = dialog->result;
    // Erased under the lock, so a call on another thread that already found the dialog finishes
    // before the unique_ptr frees it at return.
    g_dialogs.erase(dialog.get());
    for (auto& c : dialog->controls) g_controls.erase(c.get());
  }
  return result;
}

intptr_t MessageBoxA(WindowHandle owner, const char* text, const char* caption) {
  const std::string shown = text != nullptr ? text : "";
  // About four dialog units a character, wrapped at 240 units a line.
  constexpr int kLineUnits = 240;
  // Capping at 4000 characters keeps every derived size inside int16_t: at most 68 lines of 9
  // units each.
  const int text_units = static_cast<int>(std::min<size_t>(shown.size(), 4000)) * 4;
  // The extra line is headroom. For 100 characters: text_units 400, lines (400 + 239) / 240 + 1 =
  // 3, width clamp(400, 80, 240) + 20 = 260, text_height 27, dialog height 63. The OK button then
  // sits at x 105, y 41. Empty text gives one line and width 100.
  const int lines = std::max(1, (text_units + kLineUnits - 1) / kLineUnits + 1);
  const int16_t width = static_cast<int16_t>(std::clamp(text_units, 80, kLineUnits) + 20);
  const int16_t text_height = static_cast<int16_t>(lines * 9);
  const ControlTemplate controls[] = {
      {ControlKind::kStatic, kNoControlId, shown.c_str(), 10, 8, static_cast<int16_t>(width - 20),
       text_height, 0},
      {ControlKind::kPushButton, IDOK, "OK", static_cast<int16_t>((width - 50) / 2),
       static_cast<int16_t>(text_height + 14), 50, 14, kControlDefault},
  };
  DialogTemplate t;
  t.caption = caption;
  t.cx = width;
  t.cy = static_cast<int16_t>(text_height + 36);
  t.flags = kDialogCentred | kDialogSystemMenu;
  // The span points at the stack array and at shown's buffer, which both live until
  // DialogBoxIndirectParam returns.
  t.controls = controls;
  return DialogBoxIndirectParam(
      t, owner,
      [](WindowHandle box, uint32_t message, uintptr_t wparam, intptr_t) -> intptr_t {
        if (message != WM_COMMAND) return message == WM_INITDIALOG ? 1 : 0;
        const int32_t id = LoWord(wparam);
        if (id != IDOK && id != IDCANCEL) return 0;
        // IDCANCEL (Escape or the close box, through CancelDialog) also ends with IDOK, so the box
        // has one result.
        EndDialog(box, IDOK);
        return 1;
      },
      0);
}

bool EndDialog(WindowHandle dialog_handle, intptr_t result) {
  std::lock_guard lock(g_lock);
  DialogWindow* dialog = FindDialog(dialog_handle);
  // Succeeds for a dialog that has already ended, without changing its result.
  if (dialog == nullptr) return false;
  if (!dialog->ended) {
    dialog->ended = true;
    dialog->result = result;
    Changed(dialog);
  }
  return true;
}

WindowHandle GetDlgItem(WindowHandle dialog, int32_t id) {
  std::lock_guard lock(g_lock);
  return FindItem(FindDialog(dialog), id);
}

int32_t GetDlgCtrlID(WindowHandle control) {
  std::lock_guard lock(g_lock);
  const DialogControl* c = FindControl(control);
  // A control built with kNoControlId reports -1, not 0.
  return c != nullptr ? c->id : 0;
}

intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::lock_guard lock(g_lock);
  // Controls are tried before dialogs. For a dialog only the three text messages apply, and they
  // work on its caption.
  if (DialogControl* c = FindControl(window)) return ControlMessage(c, message, wparam, lparam);
  DialogWindow* dialog = FindDialog(window);
  if (dialog == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lparam);
      dialog->caption = text != nullptr ? text : "";
      Changed(dialog);
      return 1;
    }
    case WM_GETTEXT:
      return CopyText(dialog->caption, reinterpret_cast<char*>(lparam),
                      static_cast<int32_t>(wparam));
    case WM_GETTEXTLENGTH:
      return static_cast<intptr_t>(dialog->caption.size());
    default:
      return 0;
  }
}

intptr_t SendDlgItemMessage(WindowHandle dialog, int32_t id, uint32_t message, uintptr_t wparam,
                            intptr_t lparam) {
  std::lock_guard lock(g_lock);
  DialogControl* c = FindItem(FindDialog(dialog), id);
  return c != nullptr ? ControlMessage(c, message, wparam, lparam) : 0;
}

bool SetWindowText(WindowHandle window, const char* text) {
  return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text)) != 0;
}

int32_t GetWindowText(WindowHandle window, char* buffer, int32_t size) {
  // Empties the buffer first, so an unknown handle, which returns 0 without touching the buffer,
  // still leaves a valid empty string.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  return static_cast<int32_t>(SendMessage(window, WM_GETTEXT, static_cast<uintptr_t>(size),
                                          reinterpret_cast<intptr_t>(buffer)));
}

bool SetDlgItemText(WindowHandle dialog, int32_t id, const char* text) {
  return SendDlgItemMessage(dialog, id, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text)) != 0;
}

int32_t GetDlgItemText(WindowHandle dialog, int32_t id, char* buffer, int32_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  return static_cast<int32_t>(SendDlgItemMessage(
      dialog, id, WM_GETTEXT, static_cast<uintptr_t>(size), reinterpret_cast<intptr_t>(buffer)));
}

bool CheckDlgButton(WindowHandle dialog, int32_t id, uint32_t check) {
  std::lock_guard lock(g_lock);
  DialogControl* c = FindItem(FindDialog(dialog), id);
  // Unlike the message route, this reports false when the id is missing or the control isn't a
  // radio button or check box.
  if (c == nullptr || !IsCheckable(c->kind)) return false;
  ControlMessage(c, BM_SETCHECK, check, 0);
  return true;
}

uint32_t IsDlgButtonChecked(WindowHandle dialog, int32_t id) {
  return static_cast<uint32_t>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

bool EnableWindow(WindowHandle window, bool enable) {
  // SwapState returns 0 only when the control existed and was disabled. A non-control gives -1,
  // which is reported as false.
  return SwapState(window, &DialogControl::enabled, enable) == 0;
}

bool IsWindowEnabled(WindowHandle window) {
  return ReadState(window, &DialogControl::enabled);
}

bool ShowWindow(WindowHandle window, bool show) {
  // True only for a control that was visible. Unknown handles give -1, which is false.
  return SwapState(window, &DialogControl::visible, show) == 1;
}

bool IsWindowVisible(WindowHandle window) {
  return ReadState(window, &DialogControl::visible);
}

bool GetDialogView(WindowHandle dialog_handle, DialogView* out) {
  std::lock_guard lock(g_lock);
  const DialogWindow* dialog = FindDialog(dialog_handle);
  if (dialog == nullptr) return false;
  out->resource_id = dialog->resource_id;
  out->caption = dialog->caption;
  out->font = dialog->font;
  out->font_points = dialog->font_points;
  out->cx = dialog->cx;
  out->cy = dialog->cy;
  out->flags = dialog->flags;
  out->owner = dialog->owner;
  out->ended = dialog->ended;
  out->result = dialog->result;
  out->controls.clear();
  // Text and state are copied while the lock is held, so the view is one consistent snapshot even
  // while other threads change the controls.
  for (const auto& c : dialog->controls) {
    out->controls.push_back(ControlView{c.get(), c->kind, c->id, c->text, c->rect, c->flags,
                                        c->enabled, c->visible, c->check, c->range_min,
                                        c->range_max, c->position});
  }
  return true;
}

WindowHandle GetDialogOwner(WindowHandle dialog_handle) {
  std::lock_guard lock(g_lock);
  const DialogWindow* dialog = FindDialog(dialog_handle);
  return dialog != nullptr ? dialog->owner : nullptr;
}

bool IsDialogEnded(WindowHandle dialog_handle) {
  std::lock_guard lock(g_lock);
  const DialogWindow* dialog = FindDialog(dialog_handle);
  // An unknown or already unregistered handle counts as ended, which lets a runner's wait loop
  // stop after the dialog is gone.
  return dialog == nullptr || dialog->ended;
}

DialogInputError ClickDialogItem(WindowHandle dialog_handle, int32_t id) {
  DialogWindow* dialog = nullptr;
  DialogControl* c = nullptr;
  {
    std::lock_guard lock(g_lock);
    DialogInputError e = FindInputControl(dialog_handle, id, &dialog, &c);
    // c is read only when the lookup succeeded. With any error nothing changes and the procedure
    // isn't called.
    if (e == DialogInputError::kNone) e = UsableBy(c, IsButton(c->kind));
    if (e != DialogInputError::kNone) return e;
    if ((c->flags & kControlAuto) != 0) {
      if (c->kind == ControlKind::kRadioButton) CheckRadioInGroup(dialog, c);
      // The toggle only flips between 0 and BST_CHECKED.
      if (c->kind == ControlKind::kCheckBox) c->check = c->check == BST_CHECKED ? 0 : BST_CHECKED;
      Changed(dialog);
    }
  }
  // The dialog and control pointers are used after the lock is released. They stay valid for as
  // long as DialogBoxIndirectParam has not returned on this thread.
  CallProc(dialog, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED),
           reinterpret_cast<intptr_t>(static_cast<Window*>(c)));
  return DialogInputError::kNone;
}

DialogInputError TypeDialogItemText(WindowHandle dialog_handle, int32_t id, const char* text) {
  DialogWindow* dialog = nullptr;
  DialogControl* c = nullptr;
  {
    std::lock_guard lock(g_lock);
    DialogInputError e = FindInputControl(dialog_handle, id, &dialog, &c);
    if (e == DialogInputError::kNone) e = UsableBy(c, c->kind == ControlKind::kEdit);
    if (e == DialogInputError::kNone && (c->flags & kControlReadOnly) != 0) {
      e = DialogInputError::kReadOnly;
    }
    if (e != DialogInputError::kNone) return e;
    // The whole text is replaced. Only the change is reported, never the typed keys.
    c->text = text != nullptr ? text : "";
    Changed(dialog);
  }
  CallProc(dialog, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), EN_CHANGE),
           reinterpret_cast<intptr_t>(static_cast<Window*>(c)));
  return DialogInputError::kNone;
}

DialogInputError ScrollDialogItem(WindowHandle dialog_handle, int32_t id, uint16_t code,
                                  const int32_t* position) {
  DialogWindow* dialog = nullptr;
  DialogControl* c = nullptr;
  uint16_t carried = 0;
  {
    std::lock_guard lock(g_lock);
    DialogInputError e = FindInputControl(dialog_handle, id, &dialog, &c);
    if (e == DialogInputError::kNone) e = UsableBy(c, c->kind == ControlKind::kScrollBar);
    if (e != DialogInputError::kNone) return e;
    const bool thumb = code == SB_THUMBPOSITION || code == SB_THUMBTRACK;
    // Only thumb codes must carry a position, and every other code must omit it; either mismatch
    // is refused before anything is sent.
    if (thumb && position == nullptr) return DialogInputError::kNeedsPosition;
    if (!thumb && position != nullptr) return DialogInputError::kNoPosition;
    if (thumb) {
      // The message carries 16 bits of position.
      if (*position < c->range_min || *position > c->range_max || *position < 0 ||
          *position > 0xFFFF) {
        return DialogInputError::kOutOfRange;
      }
      carried = static_cast<uint16_t>(*position);
    }
  }
  // Non-thumb codes send 0 in the high word. The bar's stored position is never touched here.
  CallProc(dialog, WM_HSCROLL, MakeWParam(code, carried),
           reinterpret_cast<intptr_t>(static_cast<Window*>(c)));
  return DialogInputError::kNone;
}

DialogInputError CancelDialog(WindowHandle dialog_handle) {
  DialogWindow* dialog = nullptr;
  DialogControl* cancel = nullptr;
  {
    std::lock_guard lock(g_lock);
    dialog = FindDialog(dialog_handle);
    if (dialog == nullptr || dialog->ended) return DialogInputError::kNoDialog;
    // With no IDCANCEL control the message still goes out, with a null control in lparam. Ending
    // the dialog is left to the procedure.
    cancel = FindItem(dialog, IDCANCEL);
    // A disabled cancel button keeps the dialog from being cancelled; a hidden one does not.
    if (cancel != nullptr && !cancel->enabled) return DialogInputError::kDisabled;
  }
  CallProc(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED),
           reinterpret_cast<intptr_t>(static_cast<Window*>(cancel)));
  return DialogInputError::kNone;
}

Rect MapDialogRect(const Rect& u, int32_t base_x, int32_t base_y) {
  // Rounded to the nearest pixel, halves away from zero.
  auto scale = [](int32_t v, int32_t base, int32_t div) {
    // The product is taken in 64 bits so that large coordinates times base don't overflow.
    // Horizontal units are quarters of base_x and vertical units are eighths of base_y.
    const int64_t p = static_cast<int64_t>(v) * base;
    // With base 7, v = 5 gives 35 / 4 = 8.75, which rounds to 9, and v = -5 gives -9. A product of
    // 10 over 4 is 2.5, which becomes 3.
    return static_cast<int32_t>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
  };
  return Rect{scale(u.left, base_x, 4), scale(u.top, base_y, 8), scale(u.right, base_x, 4),
              scale(u.bottom, base_y, 8)};
}

}  // namespace ovix
