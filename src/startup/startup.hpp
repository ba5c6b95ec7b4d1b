#pragma once
#include "startup/run_options.hpp"

namespace talquin {

// From the process's start to the checker's first step; never returns.
[[noreturn]] void start_up(int argc, char** argv, const RunOptions& options = RunOptions{});

// The text to show for the NO87 setting, or empty: what follows "NO87="
// after its blanks, in the first environment string that begins so.
const char* no87_text(char** environment);

}  // namespace talquin
