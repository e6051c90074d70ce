/*
 * Turns the current time into local seconds past midnight; a failed conversion gives 0.
 */
#include "platform/wall_clock.h"

#include <ctime>

namespace ovix {

int32_t LocalSecondsOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace ovix
