#pragma once
// The answers to --help and --version, as Linux tools give them.
#include <string_view>

namespace talquin {

// The text for a command tail that is exactly "--help" or "--version", else
// empty: any other tail is a column name.
std::string_view info_answer(std::string_view tail);

}  // namespace talquin
