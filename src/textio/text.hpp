#pragma once
// Texts are byte strings of code page 437 (0 to 32,767 bytes). Every operation
// returns a new text; views are used where a text is only looked at.
#include <cstdint>
#include <string>
#include <string_view>

#include "runend/call_site.hpp"

namespace talquin {

using Text = std::string;
using TextView = std::string_view;
// Positions and byte counts handed to text operations.
using Position = std::int16_t;
// The checker's counts (lines, records, separators): exact whole numbers.
using Count = std::int64_t;

inline constexpr int max_text_length = 32767;
inline constexpr unsigned char blank = 0x20;

Text join_text(TextView a, TextView b, CallSite site = CallSite::current());
bool same_text(TextView a, TextView b);
Position text_length(TextView s);
Position find_text(TextView s, TextView t);
Text left_part(TextView s, Position n, CallSite site = CallSite::current());
Text right_part(TextView s, Position n, CallSite site = CallSite::current());
Text mid_part(TextView s, Position start, Position n, CallSite site = CallSite::current());
Text lower_case(TextView s, CallSite site = CallSite::current());
Text trim_blanks(TextView s, CallSite site = CallSite::current());
Position to_position(Count x, CallSite site = CallSite::current());

// Makes a text from bytes; an allocation failure is error 14.
Text make_text(TextView bytes, CallSite site = CallSite::current());

// View forms of the same rules, for the record loop, which must not allocate.
TextView trim_blanks_view(TextView s);
inline unsigned char lower_byte(unsigned char c) {
  return (c >= 0x41 && c <= 0x5A) ? static_cast<unsigned char>(c + 0x20) : c;
}

}  // namespace talquin
