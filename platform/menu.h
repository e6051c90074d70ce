#pragma once
// Popup menus as a model: items with command numbers, texts, check marks and submenus. The host
// renders a tracked popup and sends the chosen command back as a WM_COMMAND.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"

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

}  // namespace ovix
