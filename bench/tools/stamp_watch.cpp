// Watches a player's picture on the X display and prints which camera frame it shows: every
// interval, the middle row of the picture's rectangle is read off the screen and the number the
// simulated camera drew there (ovix-camsim --stamp) decoded. One line per look:
// "SECONDS NUMBER", the time on the system's monotonic clock, "-" for no readable number.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/camsim/frame_stamp.h"
#include "apps/command_line/command_line.h"
#include "platform/screen_grab.h"

int main(int argc, char** argv) {
  int x = 0, y = 0, w = 640, h = 480, interval_ms = 50, seconds = 10;
  CLI::App app("", "stamp-watch");
  ovix::PrepareCommandLine(&app, "[flags]");
  ovix::AddSizeOption(&app, "--size", &w, &h, {32, 2, 8192, 8192}, "the picture as shown");
  ovix::AddNumberOption(&app, "--x", "X", &x, 0, 8192, "its left edge on the screen");
  ovix::AddNumberOption(&app, "--y", "Y", &y, 0, 8192, "its top edge on the screen");
  ovix::AddNumberOption(&app, "--interval-ms", "MS", &interval_ms, 1, 10000, "between looks");
  ovix::AddNumberOption(&app, "--seconds", "N", &seconds, 1, 86400, "how long to watch");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto status = ovix::ParseCommandLine(app, args, std::cout, std::cerr)) return *status;

  ovix::ScreenGrab grab;
  std::string error;
  if (!grab.Open(&error)) {
    std::fprintf(stderr, "stamp-watch: %s\n", error.c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<uint32_t> row;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  auto next = Clock::now();
  while (next < end) {
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    if (grab.Grab(x, y + h / 2, w, 1, &row)) {
      if (auto number = ovix::camsim::ReadStamp(row.data(), w)) {
        std::printf("%.6f %u\n", now, unsigned{*number});
      } else {
        std::printf("%.6f -\n", now);
      }
      std::fflush(stdout);
    }
    next += std::chrono::milliseconds(interval_ms);
    std::this_thread::sleep_until(next);
  }
  return 0;
}
