#pragma once
// Message numbers, notification codes and key-state flags that window handlers and dialog
// procedures exchange with their host. The values are the ones those handlers are written
// against, so a host can pass them through unchanged.
#include <cstdint>

namespace ovix {

// ---- Window messages ----
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_SETTEXT = 0x000C;  // lparam: const char*; returns 1
constexpr uint32_t WM_GETTEXT = 0x000D;  // wparam: buffer size, lparam: char*; returns length
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_INITDIALOG = 0x0110;  // lparam: the DialogBoxParam parameter
constexpr uint32_t WM_COMMAND = 0x0111;     // wparam: id | notification << 16, lparam: control
constexpr uint32_t WM_HSCROLL = 0x0114;     // wparam: code | position << 16, lparam: scroll bar
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;

// ---- Key state in mouse messages (wparam) ----
constexpr uint32_t MK_LBUTTON = 0x0001;
constexpr uint32_t MK_RBUTTON = 0x0002;
constexpr uint32_t MK_SHIFT = 0x0004;
constexpr uint32_t MK_CONTROL = 0x0008;
constexpr uint32_t MK_MBUTTON = 0x0010;

// ---- Button messages and states ----
constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;  // wparam: BST_UNCHECKED or BST_CHECKED
constexpr uint32_t BM_CLICK = 0x00F5;     // as if the user clicked the button
constexpr uint32_t BST_UNCHECKED = 0;
constexpr uint32_t BST_CHECKED = 1;

// ---- Scroll-bar control messages ----
constexpr uint32_t SBM_SETPOS = 0x00E0;  // wparam: position, lparam: redraw; returns the old one
constexpr uint32_t SBM_GETPOS = 0x00E1;
constexpr uint32_t SBM_SETRANGE = 0x00E2;  // wparam: minimum, lparam: maximum
constexpr uint32_t SBM_GETRANGE = 0x00E3;  // wparam: int32_t* minimum, lparam: int32_t* maximum
constexpr uint32_t SBM_SETRANGEREDRAW = 0x00E6;

// ---- Notification codes (high word of WM_COMMAND's wparam) ----
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t EN_CHANGE = 0x0300;

// ---- Scroll codes (low word of WM_HSCROLL's wparam) ----
constexpr uint16_t SB_LINELEFT = 0;
constexpr uint16_t SB_LINERIGHT = 1;
constexpr uint16_t SB_PAGELEFT = 2;
constexpr uint16_t SB_PAGERIGHT = 3;
constexpr uint16_t SB_THUMBPOSITION = 4;
constexpr uint16_t SB_THUMBTRACK = 5;
constexpr uint16_t SB_LEFT = 6;
constexpr uint16_t SB_RIGHT = 7;
constexpr uint16_t SB_ENDSCROLL = 8;

// ---- Dialog results and standard button ids ----
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;

constexpr uintptr_t MakeWParam(uint16_t low, uint16_t high) {
  return static_cast<uintptr_t>(low) | (static_cast<uintptr_t>(high) << 16);
}
constexpr uint16_t LoWord(uintptr_t value) {
  return static_cast<uint16_t>(value & 0xFFFF);
}
constexpr uint16_t HiWord(uintptr_t value) {
  return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}

}  // namespace ovix
