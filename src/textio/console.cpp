#include "textio/console.hpp"

#include <cstring>

#include "platform/screen.hpp"
#include "platform/stdout.hpp"
#include "platform/terminal.hpp"
#include "textio/screen_target.hpp"

namespace talquin {
namespace {

// The redirected console as this part keeps it (a terminal's is the
// screen's); the main flow's alone.
struct RedirectedConsole {
  int column = 0;  // characters since the last line end
};
RedirectedConsole g_redirected;

void line_end() {
  if (output_redirected()) {
    out_write("\r\n", 2);
    g_redirected.column = 0;
  } else {
    show_line_end();
  }
}

void write_redirected(TextView bytes) {
  // CR and LF each become CR LF, every other byte goes out unchanged; the
  // runs between them are handed on whole.
  const char* from = bytes.data();
  const char* end = from + bytes.size();
  // Items rarely hold a CR or LF: two library searches (vectorised) let
  // them go out in one piece.
  if (!std::memchr(from, '\r', bytes.size()) && !std::memchr(from, '\n', bytes.size())) {
    out_write(from, bytes.size());
    g_redirected.column += static_cast<int>(bytes.size());
    return;
  }
  for (;;) {
    const char* stop = from;
    while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
    out_write(from, static_cast<std::size_t>(stop - from));
    g_redirected.column += static_cast<int>(stop - from);
    if (stop == end) return;
    out_write("\r\n", 2);
    g_redirected.column = 0;
    from = stop + 1;
  }
}

}  // namespace

int console_column() { return output_redirected() ? g_redirected.column : screen_column() - 1; }

void clear_screen() {
  if (!output_redirected()) screen_clear();
}

void print_item(TextView bytes, ItemEnding ending) {
  if (!output_redirected()) {
    // A window that changed its size is followed from this item on.
    screen_follow_window();
  }
  int column = console_column();
  if (column > 0 &&
      static_cast<std::size_t>(column) + bytes.size() > static_cast<std::size_t>(screen_width())) {
    line_end();
  }
  if (output_redirected()) {
    write_redirected(bytes);
  } else {
    for (char c : bytes) show_console_byte(static_cast<unsigned char>(c));
  }
  if (ending == ItemEnding::EndLine) line_end();
  // A user at the terminal sees the items of a frame (about 20 ms) together;
  // a redirected console is sent in large pieces. Both go out before
  // anything that may wait, and at the end.
  out_flush_when_due();
}

// A text is one item; its bytes go through the core as a number's do.
void print_text(TextView text, ItemEnding ending) { print_item(text, ending); }

}  // namespace talquin
