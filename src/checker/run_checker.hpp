#pragma once
#include "checker/pass_options.hpp"
#include "textio/text.hpp"

namespace talquin {

// The checker from its banner to the end of the run, for the program's
// arguments joined (command_text.hpp); never returns.
[[noreturn]] void run_checker(TextView command_tail, const PassOptions& options);

}  // namespace talquin
