#pragma once

namespace talquin {

struct ClockReading {
  int year, month, day;
  int hour, minute, second, hundredths;
};

// The local date and time, to the hundredth of a second.
ClockReading read_clock();

}  // namespace talquin
