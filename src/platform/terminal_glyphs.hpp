#pragma once
// The bytes that show each code page 437 character at the terminal, one
// cell each: its UTF-8 form on a UTF-8 terminal; elsewhere the character in
// the locale's own set (the C library's iconv from IBM437), or a question
// mark where that set has none in a single byte. No byte of 80h-9Fh goes
// out unless the set has a printable character there: to a terminal that
// takes 8-bit controls such a byte would start a control sequence (9Bh is
// CSI, 9Dh an OSC that can retitle it).
#include <string_view>

namespace talquin {

// The bytes for one character (the table for the locale's set is made at
// the first call).
std::string_view terminal_glyph(unsigned char byte);

}  // namespace talquin
