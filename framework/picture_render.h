#pragma once
// The page's background picture drawn into a rectangle of a device context.
#include "framework/gdi.h"
#include "platform/picture.h"

namespace ovix {

// Stretches the whole picture into the rectangle (nearest neighbour, clipped to the surface).
// False when the context or the picture is missing or the rectangle is empty.
bool RenderPicture(DeviceContext* dc, const Picture* picture, const Rect& dest);

}  // namespace ovix
