/*
 * Builds the context menu in code: a motion submenu, the popup holding it, and an outer menu
 * wrapping that popup.
 */
#include "resources/menus.h"

namespace ovix {

MenuHandle LoadMenuResource(uint32_t id) {
  // Only the context menu exists.
  if (id != kMenuContext) return nullptr;
  MenuHandle motion = CreatePopupMenu();
  AppendMenuItem(motion, kCommandMotionRegion1, "1");
  AppendMenuItem(motion, kCommandMotionRegion2, "2");
  AppendMenuItem(motion, kCommandMotionSetup, "Motion Detec Set");
  MenuHandle popup = CreatePopupMenu();
  AppendMenuItem(popup, kCommandImage, "image");
  AppendMenuItem(popup, kCommandRecord, "record");
  AppendMenuItem(popup, kCommandZoom, "zoom");
  AppendSubmenu(popup, "motion_detec", motion);
  // The items sit one level down, under a single untitled entry.
  MenuHandle bar = CreatePopupMenu();
  AppendSubmenu(bar, "", popup);
  return bar;
}

}  // namespace ovix
