#pragma once
#include "platform/menu.h"

namespace ovix {

constexpr uint32_t kMenuContext = 210;

// Loads menu resource 210 (nullptr for any other id): one untitled popup holding "image",
// "record", "zoom" and the "motion_detec" submenu.
MenuHandle LoadMenuResource(uint32_t id);

}  // namespace ovix
