#pragma once
#include <cstdint>
// SIGINT and SIGTERM end a run the way closing the window does: the host's loops look at the
// flag on every turn, stop the viewer and save its files.

namespace ovix {

// Clears the flag and installs the handlers. No SA_RESTART: a script read from a terminal ends
// at the interrupt instead of waiting on.
void InstallInterruptHandlers();
bool Interrupted();
// Sleeps ms, or less when an interrupt arrives (or has arrived).
void WaitForInterrupt(uint32_t ms);

}  // namespace ovix
