// Stand-in until the painter exists: the decode thread's call point paints nothing yet.
#include "view/painter.h"

namespace ovix {

void PaintPicture(ViewerState&, bool) {}

}  // namespace ovix
