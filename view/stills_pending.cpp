// Stand-ins until the still files and motion commands exist: they do nothing.
#include "view/motion_region.h"
#include "view/still_files.h"

namespace ovix {

void SaveSnapshot(ViewerState&) {}
void SaveMotionPicture(ViewerState&) {}
void SendRegionCommand(ViewerState&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace ovix
