/*
 * Menus form owned trees. CreatePopupMenu allocates a root, items are appended by value, and
 * AppendSubmenu hands the submenu to its parent entry's unique_ptr, so DestroyMenu on the root
 * frees every level. The check-mark calls find an item by command through a depth-first search
 * that also walks submenus. TrackPopupMenu only passes the menu to the single process-wide runner
 * installed with SetPopupMenuRunner.
 */
#include "framework/menu.h"

namespace ovix {

namespace {

// The search is depth-first in item order, so with duplicate commands the first one reached wins.
// Submenu entries are descended into but never matched themselves, so command 0 finds only a plain
// item with command 0.
MenuItem* FindItem(Menu* menu, uint32_t command) {
  if (menu == nullptr) return nullptr;
  for (MenuItem& item : menu->items) {
    if (item.submenu) {
      if (MenuItem* found = FindItem(item.submenu.get(), command)) return found;
    } else if (item.command == command) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

MenuHandle CreatePopupMenu() {
  return new Menu;
}

void AppendMenuItem(MenuHandle menu, uint32_t command, const char* text) {
  if (menu == nullptr) return;
  MenuItem item;
  item.command = command;
  item.text = text;
  menu->items.push_back(std::move(item));
}

void AppendSubmenu(MenuHandle menu, const char* text, MenuHandle submenu) {
  if (menu == nullptr) return;
  MenuItem item;
  item.text = text;
  item.submenu.reset(submenu);
  menu->items.push_back(std::move(item));
}

MenuHandle GetSubMenu(MenuHandle menu, int position) {
  if (menu == nullptr || position < 0 || position >= static_cast<int>(menu->items.size())) {
    return nullptr;
  }
  return menu->items[position].submenu.get();
}

int CheckMenuItem(MenuHandle menu, uint32_t command, bool checked) {
  MenuItem* item = FindItem(menu, command);
  if (item == nullptr) return -1;
  const int previous = item->checked ? 1 : 0;
  item->checked = checked;
  return previous;
}

int IsMenuItemChecked(MenuHandle menu, uint32_t command) {
  MenuItem* item = FindItem(menu, command);
  return item == nullptr ? -1 : (item->checked ? 1 : 0);
}

void DestroyMenu(MenuHandle& menu) {
  delete menu;
  // Nulling the caller's handle keeps that variable from being deleted a second time.
  menu = nullptr;
}

namespace {
PopupMenuRunner& Runner() {
  static PopupMenuRunner runner;
  return runner;
}
}  // namespace

PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner) {
  PopupMenuRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

bool TrackPopupMenu(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) {
  if (menu == nullptr || !Runner()) return false;
  Runner()(PopupRequest{menu, flags, x, y, owner});
  return true;
}

}  // namespace ovix
