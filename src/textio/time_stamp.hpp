#pragma once
#include "platform/clock.hpp"
#include "textio/text.hpp"

namespace talquin {

// MM-DD-YYYY
Text date_text(const ClockReading& now);
// HH:MM:SS rounded to the whole second; 23:59:59.50 gives 24:00:00.
Text time_text(const ClockReading& now);
// Both from the local clock, the date read before the time.
Text date_text();
Text time_text();

}  // namespace talquin
