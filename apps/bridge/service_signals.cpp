/*
 * Blocks SIGTERM, SIGINT and SIGHUP and waits for them on one detached thread, passing SIGHUP on
 * as a reload and the others as an end; also lifts the open-file soft limit to the hard one.
 */
#include "apps/bridge/service_signals.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <thread>

namespace ovix {

void StartServiceSignals(void (*on_signal)(ServiceSignal signal, void* context), void* context) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // A write to a departed client then fails instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Lives as long as the process; it only ever waits.
  std::thread([set, on_signal, context] {
    for (;;) {
      int which = 0;
      if (sigwait(&set, &which) != 0) continue;
      on_signal(which == SIGHUP ? ServiceSignal::kReload : ServiceSignal::kEnd, context);
    }
  }).detach();
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace ovix
