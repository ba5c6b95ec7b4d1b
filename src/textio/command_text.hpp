#pragma once
#include "textio/text.hpp"

namespace talquin {

// The raw command tail: the program's arguments joined with one blank each.
void set_command_tail(int argc, char** argv);
Text command_tail();
// The prepared command text: leading blanks skipped, cut at the first CR or
// NUL, a-z raised to A-Z.
Text command_text(CallSite site = CallSite::current());
Text prepare_command_text(TextView tail, CallSite site = CallSite::current());

}  // namespace talquin
