/*
 * Builds a bitmap header from the picture's size and pixel byte count, then stretches the whole
 * picture into the destination rectangle.
 */
#include "framework/picture_render.h"

#include <climits>

namespace ovix {

bool RenderPicture(DeviceContext* dc, const Picture* picture, const Rect& dest) {
  if (dc == nullptr || picture == nullptr || picture->width <= 0 || picture->height <= 0) {
    return false;
  }
  // Width and height are computed in 64 bits. With left -1 and right INT_MAX the width is 2^31,
  // which the next line rejects instead of overflowing int32.
  const int64_t w = int64_t{dest.right} - dest.left, h = int64_t{dest.bottom} - dest.top;
  if (w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX) return false;
  BitmapInfoHeader info;
  info.width = picture->width;
  info.height = picture->height;
  info.size_image = static_cast<uint32_t>(picture->pixels.size());
  return StretchDIBits(dc, dest.left, dest.top, static_cast<int>(w), static_cast<int>(h), 0, 0,
                       picture->width, picture->height, picture->pixels.data(), &info,
                       DIB_RGB_COLORS, SRCCOPY) != 0;
}

}  // namespace ovix
