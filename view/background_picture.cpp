/*
 * Loads, releases and draws the viewer's background picture, with loading always releasing the
 * earlier picture first so that at most one is held in background_picture.
 */
#include "view/background_picture.h"

#include "framework/picture_render.h"
#include "platform/paths.h"

namespace ovix {

void LoadBackgroundPicture(ViewerState& vs) {
  ReleaseBackgroundPicture(vs);
  const std::string path = vs.background_path.Str();
  // An empty path leaves background_picture null, because the release above already cleared it.
  if (path.empty()) return;
  vs.background_picture = LoadPictureFile(NativePath(path.c_str()).c_str());
}

void ReleaseBackgroundPicture(ViewerState& vs) {
  ReleasePicture(vs.background_picture);
  vs.background_picture = nullptr;
}

bool DrawBackgroundPicture(DeviceContext* dc, const Rect& rect, const Picture* picture) {
  if (dc == nullptr || picture == nullptr) return false;
  return RenderPicture(dc, picture, rect);
}

}  // namespace ovix
