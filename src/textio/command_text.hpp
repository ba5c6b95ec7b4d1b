#pragma once
#include <cstddef>

#include "textio/text.hpp"

namespace talquin {

// The raw command tail: the program's arguments joined with one blank each.
Text command_tail(int argc, char** argv);
// The prepared command text of a tail: leading blanks skipped, cut at the
// first CR or NUL, a-z raised to A-Z.
Text prepare_command_text(TextView tail, CallSite site = CallSite::current());
// Where the command text begins in the tail: past its leading blanks.
std::size_t command_text_start(TextView tail);

}  // namespace talquin
