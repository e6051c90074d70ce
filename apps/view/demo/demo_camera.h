#pragma once
// ovix-view --demo N: N simulated cameras started in-process on loopback, each on ports of its
// own and with a look of its own, viewed like any cameras, and what they sent reported at the
// end. The only part of ovix-view that knows the simulator.
#include <functional>
#include <string>
#include <vector>

#include "apps/view/wall_camera.h"

namespace ovix {

// Starts count cameras (with sound), hands them to view, stops them and says what they sent.
// Exit code as view's, or 1 when a camera could not start.
int RunDemo(int count, const std::function<int(const std::vector<WallCamera>& cameras)>& view);

}  // namespace ovix
