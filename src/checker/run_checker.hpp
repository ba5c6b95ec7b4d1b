#pragma once

namespace talquin {

// The checker from its banner to the end of the run; never returns.
[[noreturn]] void run_checker();

}  // namespace talquin
