#include "apps/view/interrupt.h"

#include <signal.h>

#include <csignal>

#include "platform/net.h"

namespace ovix {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

// Lets a waiting host wake at the signal instead of polling the flag (its write is safe in a
// signal handler).
Waker& InterruptWaker() {
  static Waker waker;
  return waker;
}

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
  InterruptWaker().Signal();
}

}  // namespace

void InstallInterruptHandlers() {
  g_interrupted = 0;
  InterruptWaker().Clear();
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
  return g_interrupted != 0;
}

void WaitForInterrupt(uint32_t ms) {
  if (!Interrupted()) WaitWoken(InterruptWaker(), ms);
}

}  // namespace ovix
