#pragma once
// The bytes that console items send to a redirected standard output, kept
// instead of sent: a line that the checker prints many times is made once
// and then copied.
#include "textio/text.hpp"

namespace talquin {

// Runs `print` (console items that end with a line end, starting at the
// start of a line) and hands back their bytes; nothing reaches standard
// output. Only for a redirected console, and for at most `limit` bytes;
// false when the bytes would not fit.
bool capture_console_line(void (*print)(const void* context), const void* context, Text& bytes,
                          std::size_t limit);
// Sends bytes made by capture_console_line, as the items would have.
void send_console_bytes(const char* bytes, std::size_t length);

}  // namespace talquin
