#include "textio/time_stamp.hpp"

namespace talquin {
namespace {

void put_two(Text& text, int value) {
  text.push_back(static_cast<char>('0' + (value / 10) % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

Text date_text(const ClockReading& now) {
  Text text;
  put_two(text, now.month);
  text.push_back('-');
  put_two(text, now.day);
  text.push_back('-');
  // The century, then the last two digits of the year.
  put_two(text, now.year / 100);
  put_two(text, now.year % 100);
  return text;
}

Text time_text(const ClockReading& now) {
  int hour = now.hour, minute = now.minute, second = now.second;
  if (now.hundredths >= 50) ++second;
  if (second == 60) {
    second = 0;
    if (++minute == 60) {
      minute = 0;
      ++hour;  // not wrapped: the last half second of a day reads 24:00:00
    }
  }
  Text text;
  put_two(text, hour);
  text.push_back(':');
  put_two(text, minute);
  text.push_back(':');
  put_two(text, second);
  return text;
}

Text date_text() { return date_text(read_clock()); }
Text time_text() { return time_text(read_clock()); }

}  // namespace talquin
