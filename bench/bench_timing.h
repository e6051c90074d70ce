#pragma once
// Timing two steps side by side inside one benchmark loop: each step's thread CPU time, so that
// the other helpers sharing the machine do not count, and their ratio in the same run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>

namespace ovix::bench {

inline int64_t ThreadNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Microseconds per run of each step as counters named first and second, and "ratio" =
// second / first.
inline void ReportPair(benchmark::State& state, const char* first, int64_t first_ns,
                       const char* second, int64_t second_ns, double runs) {
  const double first_us = static_cast<double>(first_ns) / runs / 1000.0;
  const double second_us = static_cast<double>(second_ns) / runs / 1000.0;
  state.counters[first] = first_us;
  state.counters[second] = second_us;
  state.counters["ratio"] = second_us / first_us;
}

}  // namespace ovix::bench
