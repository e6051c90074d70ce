// ovix-camsim: the simulated camera as a program. Prints "port=P" (and "audio_port=P") once it
// listens, then serves until SIGINT, SIGTERM or --seconds.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "apps/camsim/args.h"
#include "apps/camsim/camsim.h"

int main(int argc, char** argv) {
  ovix::camsim::ProgramOptions options;
  if (const auto status = ovix::camsim::ParseArgs(std::vector<std::string>(argv + 1, argv + argc),
                                                  &options, std::cout, std::cerr)) {
    return *status;
  }

  // Signals are taken synchronously below; blocked before any thread exists so none of the
  // server's threads receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ovix::Camsim camsim;
  std::string error;
  if (!camsim.Start(options.camsim, &error)) {
    std::fprintf(stderr, "ovix-camsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("port=%u\n", camsim.port());
  if (camsim.audio_port() != 0) std::printf("audio_port=%u\n", camsim.audio_port());
  std::fflush(stdout);

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  for (;;) {
    timespec wait = {0, 200 * 1000 * 1000};
    int sig = sigtimedwait(&signals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) break;
    if (options.seconds > 0 && std::chrono::steady_clock::now() >= end) break;
  }
  camsim.Stop();
  ovix::CamsimStatus status = camsim.Status();
  std::fprintf(stderr, "ovix-camsim: %zu requests, %llu frames, %llu audio answers\n",
               status.requests.size(), static_cast<unsigned long long>(status.frames_sent),
               static_cast<unsigned long long>(status.audio_answers));
  return 0;
}
