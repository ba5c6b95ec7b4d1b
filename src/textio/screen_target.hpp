#pragma once
// Console bytes on the screen: the characters and the control bytes of the
// console (bell, tab, CR/LF, home, form feed, cursor moves).
namespace talquin {

void show_console_byte(unsigned char byte);
// A console line end: one move to column 1 of the next row.
void show_line_end();

}  // namespace talquin
