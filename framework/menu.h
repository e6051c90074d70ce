#pragma once
// Popup menus as a model: items with command numbers, texts, check marks and submenus. The host
// renders a tracked popup and sends the chosen command back as a WM_COMMAND.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/window.h"

namespace ovix {

struct MenuItem {
  uint32_t command = 0;  // 0 for a submenu entry
  std::string text;
  bool checked = false;
  bool enabled = true;
  std::unique_ptr<Menu> submenu;
};

struct Menu {
  std::vector<MenuItem> items;
};

MenuHandle CreatePopupMenu();
void AppendMenuItem(MenuHandle menu, uint32_t command, const char* text);
void AppendSubmenu(MenuHandle menu, const char* text, MenuHandle submenu);  // takes ownership
MenuHandle GetSubMenu(MenuHandle menu, int position);
// Sets or clears the check mark of the item with that command, searching submenus; returns the
// previous state, or -1 when there is no such item.
int CheckMenuItem(MenuHandle menu, uint32_t command, bool checked);
// -1 when absent.
int IsMenuItemChecked(MenuHandle menu, uint32_t command);
// Destroys a top-level menu and its submenus.
void DestroyMenu(MenuHandle& menu);

// TrackPopupMenu flags.
constexpr uint32_t TPM_LEFTALIGN = 0x0000;
constexpr uint32_t TPM_TOPALIGN = 0x0000;
constexpr uint32_t TPM_VERTICAL = 0x0040;

// A popup the control asked for: the host shows it at x, y (screen coordinates) and sends the
// chosen item's command to the owner as WM_COMMAND; nothing when the user dismisses it.
struct PopupRequest {
  MenuHandle menu = nullptr;
  uint32_t flags = 0;
  int32_t x = 0;
  int32_t y = 0;
  WindowHandle owner = nullptr;
};
using PopupMenuRunner = std::function<void(const PopupRequest&)>;
// Installs the host's popup runner; returns the previous one.
PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner);
// Hands the popup to the host's runner. False (nothing shown) without a menu or a host.
bool TrackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner);

}  // namespace ovix
