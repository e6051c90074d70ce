#pragma once
// ovix-view --demo: the simulated camera started in-process on loopback, viewed through the
// headless host like any camera, and what it sent reported at the end. The only part of
// ovix-view that knows the simulator.
#include <functional>
#include <string>

#include "apps/view/headless_host.h"

namespace ovix {

// Exit code as RunHeadless's, or 1 when the camera could not start.
int RunDemo(const HostOptions& options);
// The same, viewed by view (given the page address), e.g. in a window.
int RunDemo(const std::function<int(const std::string& page)>& view);

}  // namespace ovix
