#pragma once
// The clocks: the local date and time, and a monotonic count of
// milliseconds that paces what is shown again and again.
#include <cstdint>

namespace talquin {

struct ClockReading {
  int year, month, day;
  int hour, minute, second, hundredths;
};

// The local date and time, to the hundredth of a second.
ClockReading read_clock();

// Milliseconds of a monotonic clock that is cheap to read (a few
// milliseconds coarse).
std::int64_t coarse_milliseconds();

}  // namespace talquin
