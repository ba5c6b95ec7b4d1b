#pragma once
// Standard error, written at once (nothing is gathered): the hints, the
// start-up's messages and the progress line's last clearing. A write to a
// terminal or a pipe waits for it, as standard output's do, and gives way
// to an interruption (write_all).
#include <string_view>

namespace talquin {

// Writes the bytes as they are; true when every byte went out (a failed
// write is dropped).
bool error_write(std::string_view text);

}  // namespace talquin
