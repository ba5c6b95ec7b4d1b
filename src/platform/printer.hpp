#pragma once
// The printer behind the printer echo: the device or file named by
// TALQUIN_PRINTER (default /dev/lp0), opened on the first echo. When it cannot
// be opened or written at once, the echo is dropped without a word: the
// printer never makes the run wait.
#include <cstddef>

namespace talquin {

// Whether the screen's text goes to the printer too; switched by Ctrl+P.
bool printer_echo_on();
void set_printer_echo(bool on);
void printer_send(const char* bytes, std::size_t length);
void printer_close();

}  // namespace talquin
