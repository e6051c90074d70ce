#include "view/painter.h"

namespace ovix {

// Filled in by the painter's own commit; the entry points exist so that callers link.
void PaintPicture(ViewerState&, bool) {}
void PaintIdle(ViewerState&) {}
void RequestRepaint(ViewerState&) {}
void DrawOverlayText(ViewerState&, DeviceContext*, const char*, int32_t, Rect, uint32_t) {}

}  // namespace ovix
