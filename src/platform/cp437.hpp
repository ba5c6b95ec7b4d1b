#pragma once
#include <cstdint>
#include <string_view>

namespace talquin {

// Unicode code point of the code page 437 character for a byte (00h-FFh),
// the graphic characters of 01h-1Fh and 7Fh included; 00h is a blank.
char32_t cp437_code_point(unsigned char byte);
// The UTF-8 bytes of that character (1 to 3 bytes).
std::string_view cp437_utf8(unsigned char byte);

}  // namespace talquin
