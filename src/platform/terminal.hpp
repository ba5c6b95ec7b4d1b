#pragma once
// Facts about terminals, and the modes of the keyboard terminal.
namespace talquin {

bool is_terminal(int fd);
// True when the locale's character set (LC_ALL / LC_CTYPE / LANG) is UTF-8.
bool locale_is_utf8();
// Columns and rows of the terminal on fd; false when fd is no terminal or
// does not tell.
bool terminal_size(int fd, int& columns, int& rows);

}  // namespace talquin
