#pragma once
// The one number form of the tool: a sign character and at most seven
// significant digits, plain or in exponent notation.
#include "textio/console.hpp"
#include "textio/text.hpp"

namespace talquin {

// Any finite single-precision value, exactly as it is.
Text number_text(float value);
// A count, exactly as it is (also above 16,777,216).
Text number_text(Count value);
// The number item: number_text and one blank.
void print_number(Count value, ItemEnding ending);
// A line of the console that tells a count: `first`, the number item and
// `last` ("Read: 12 lines."), after a step check.
void print_count_line(TextView first, Count value, TextView last);

}  // namespace talquin
