#pragma once
#include <string_view>

#include "runend/message_numbers.hpp"

namespace talquin {

// The text of a message number; numbers below 100h are error numbers.
// A number without a row gives the text of row 10FFh.
std::string_view message_text(MessageNumber number);

// "TALQUIN " with its blank: exactly eight bytes.
inline constexpr std::string_view module_name = "TALQUIN ";

}  // namespace talquin
