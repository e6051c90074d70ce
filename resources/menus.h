#pragma once
#include "framework/menu.h"

namespace ovix {

constexpr uint32_t kMenuContext = 210;

// The context menu's command ids (WM_COMMAND).
constexpr uint32_t kCommandRecord = 211;
constexpr uint32_t kCommandZoom = 212;
constexpr uint32_t kCommandImage = 213;
constexpr uint32_t kCommandMotionRegion1 = 224;
constexpr uint32_t kCommandMotionRegion2 = 225;
constexpr uint32_t kCommandMotionRegion3 = 226;  // no menu item; sent by number only
constexpr uint32_t kCommandMotionRegion4 = 227;  // no menu item; sent by number only
constexpr uint32_t kCommandMotionSetup = 229;

// Loads menu resource 210 (nullptr for any other id): one untitled popup holding "image",
// "record", "zoom" and the "motion_detec" submenu.
MenuHandle LoadMenuResource(uint32_t id);

}  // namespace ovix
