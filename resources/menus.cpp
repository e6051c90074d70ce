#include "resources/menus.h"

namespace ovix {

MenuHandle LoadMenuResource(uint32_t id) {
  if (id != kMenuContext) return nullptr;
  MenuHandle motion = CreatePopupMenu();
  AppendMenuItem(motion, 224, "1");
  AppendMenuItem(motion, 225, "2");
  AppendMenuItem(motion, 229, "Motion Detec Set");
  MenuHandle popup = CreatePopupMenu();
  AppendMenuItem(popup, 213, "image");
  AppendMenuItem(popup, 211, "record");
  AppendMenuItem(popup, 212, "zoom");
  AppendSubmenu(popup, "motion_detec", motion);
  MenuHandle bar = CreatePopupMenu();
  AppendSubmenu(bar, "", popup);
  return bar;
}

}  // namespace ovix
