#pragma once
// Console lines built from items; the fit rule moves an item that does not
// fit onto the next line.
#include "textio/text.hpp"

namespace talquin {

enum class ItemEnding { StayOnLine, EndLine };

// Fixes the console width W and the screen's height for the run; the
// screen (platform/screen) holds them, redirected or not.
void learn_screen();
// Characters already on the current console line.
int console_column();

void clear_screen();
void print_item(TextView bytes, ItemEnding ending);
void print_text(TextView text, ItemEnding ending);

}  // namespace talquin
