#pragma once
// STAND-IN for the painter (PaintPicture and PaintIdle). Until the painter's own code lands, the
// video window's paint handler draws through these so that a desktop host shows the camera: the
// shown picture stretched into the window (or the zoomed selection), the selection rectangle,
// the region marks and the overlay texts. No snapshot, motion picture or region command is
// carried out here. Delete this pair and call PaintPicture/PaintIdle once they exist.
#include "state/viewer_state.h"

namespace ovix {

void StandInPaintPicture(ViewerState& vs, bool for_paint_message);
void StandInPaintIdle(ViewerState& vs);

}  // namespace ovix
