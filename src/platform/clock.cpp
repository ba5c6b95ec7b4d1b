/*
 * Turns the system's real-time clock into local calendar fields, and its coarse monotonic clock
 * into one millisecond count.
 */
#include "platform/clock.hpp"

#include <time.h>

namespace talquin {

ClockReading read_clock() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0; 987654321 ns gives 98 hundredths, cut, not
  // rounded.
  return ClockReading{local.tm_year + 1900,
                      local.tm_mon + 1,
                      local.tm_mday,
                      local.tm_hour,
                      local.tm_min,
                      local.tm_sec,
                      static_cast<int>(now.tv_nsec / 10000000)};
}

std::int64_t coarse_milliseconds() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace talquin
