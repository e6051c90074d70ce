#pragma once
// A window's surface written as a picture file: the viewer's screenshot.
#include <string>

#include "framework/gdi.h"

namespace ovix {

// BMP when the path ends in ".bmp" (any case), else PNG. False with a reason.
bool WriteSurfaceImage(const Surface& surface, const std::string& path, std::string* error);

}  // namespace ovix
