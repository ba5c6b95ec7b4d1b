#pragma once
// Facts about terminals: which of the standard handles are terminals, the
// locale's character set, cursor addressing, the window's size.
#include <string>

namespace talquin {

bool is_terminal(int fd);
// Whether standard input / output is a terminal, as start-up finds it once
// (learn_redirection) before any handler is installed; the signal handlers
// read it too. A test that runs pieces of the tool without a start-up sets
// it with set_redirection.
void learn_redirection();
void set_redirection(bool input, bool output);
bool input_redirected();
bool output_redirected();
// The locale's character set (LC_ALL / LC_CTYPE / LANG): the installed
// locale's, or the one its name gives when it is not installed (the C
// locale's, ASCII, when the name gives none).
const std::string& locale_codeset();
// True when that set is UTF-8.
bool locale_is_utf8();
// False for a terminal that cannot take cursor addressing (TERM unset,
// "dumb", "unknown"): it gets characters and line ends only.
bool terminal_addresses_cursor();
// Notes each change of the window's size (SIGWINCH) from now on.
void watch_window_size();
// Whether the size changed since the last question.
bool window_size_changed();
// Columns and rows of the terminal on fd; false when fd is no terminal or
// does not tell.
bool terminal_size(int fd, int& columns, int& rows);

}  // namespace talquin
