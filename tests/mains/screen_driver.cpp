// Shows bytes on the terminal the way the console does, for the terminal
// tests: screen_driver [-p] [ITEM...]
//   each ITEM: its bytes as console bytes, then a line end;
//   no ITEM:   the bytes of standard input as console bytes, nothing added.
//   -p:        printer echo on from the start.
// The screen is taken up and cleared first and given back at the end.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/printer.hpp"
#include "platform/screen.hpp"
#include "platform/stdout.hpp"
#include "textio/screen_target.hpp"

using namespace talquin;

int main(int argc, char** argv) {
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "-p") == 0) {
    set_printer_echo(true);
    ++first;
  }
  learn_screen();
  screen_begin();
  screen_clear();
  if (first < argc) {
    for (int i = first; i < argc; ++i) {
      for (const char* p = argv[i]; *p != '\0'; ++p)
        show_console_byte(static_cast<unsigned char>(*p));
      show_line_end();
    }
  } else {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t i = 0; i < got; ++i) show_console_byte(static_cast<unsigned char>(buffer[i]));
    }
  }
  screen_end();
  printer_close();
  return 0;
}
