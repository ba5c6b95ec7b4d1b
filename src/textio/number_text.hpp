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

}  // namespace talquin
