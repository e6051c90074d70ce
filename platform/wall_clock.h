#pragma once
// The local time of day, for texts that tell a person when something happened.
#include <cstdint>

namespace ovix {

// Seconds since local midnight, 0..86399.
int32_t LocalSecondsOfDay();

}  // namespace ovix
