#pragma once
// Console lines built from items; the fit rule moves an item that does not
// fit onto the next line.
#include "textio/text.hpp"

namespace talquin {

enum class ItemEnding { StayOnLine, EndLine };

// Characters already on the current console line.
int console_column();

void clear_screen();
// The one core of the console's item prints: the fit rule, the bytes, the
// line end of EndLine. print_text hands it a text, print_number
// (number_text) the bytes of a number.
void print_item(TextView bytes, ItemEnding ending);
void print_text(TextView text, ItemEnding ending);

}  // namespace talquin
