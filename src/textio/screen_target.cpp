#include "textio/screen_target.hpp"

#include "platform/printer.hpp"
#include "platform/screen.hpp"

namespace talquin {
namespace {

constexpr unsigned char bell = 0x07;
constexpr unsigned char tab = 0x09;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char home = 0x0B;
constexpr unsigned char form_feed = 0x0C;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char cursor_right = 0x1C;
constexpr unsigned char cursor_left = 0x1D;
constexpr unsigned char cursor_up = 0x1E;
constexpr unsigned char cursor_down = 0x1F;

// The printer gets what the screen shows as text: the characters as their
// code page bytes and each move to a new line as CR LF; bells, cursor moves
// and clearing leave no trace on paper.
void glyph(unsigned char byte) {
  screen_put_glyph(byte);
  if (printer_echo_on()) {
    char raw = static_cast<char>(byte);
    printer_send(&raw, 1);
  }
}

void next_line() {
  screen_new_row();
  if (printer_echo_on()) printer_send("\r\n", 2);
}

void tab_blanks() {
  // Tab stops stand at columns 9, 17, 25, ... and at the row's end (column
  // W + 1, whatever W is), so a tab may end a full row but never runs on
  // into the next one: in a row narrower than 8 columns no other stop
  // comes. A tab at the row's end takes its blank from the next row.
  do {
    glyph(' ');
  } while ((screen_column() - 1) % 8 != 0 && !screen_at_row_end());
}

void move_right() {
  int row = screen_row();
  if (screen_column() < screen_width()) {
    screen_set_cursor(row, screen_column() + 1);
  } else if (row < screen_height() - 1) {
    screen_set_cursor(row + 1, 1);
  }
}

void move_left() {
  int row = screen_row();
  if (screen_column() > 1) {
    screen_set_cursor(row, screen_column() - 1);
  } else if (row > 1) {
    screen_set_cursor(row - 1, screen_width());
  }
}

}  // namespace

void show_console_byte(unsigned char byte) {
  switch (byte) {
    case bell: screen_bell(); return;
    case tab: tab_blanks(); return;
    case line_feed:
    case carriage_return: next_line(); return;
    case home: screen_set_cursor(1, 1); return;
    case form_feed: screen_clear(); return;
    case cursor_right: move_right(); return;
    case cursor_left: move_left(); return;
    case cursor_up:
      if (screen_row() > 1) screen_set_cursor(screen_row() - 1, screen_column());
      return;
    case cursor_down:
      if (screen_row() < screen_height() - 1) screen_set_cursor(screen_row() + 1, screen_column());
      return;
    default: glyph(byte); return;
  }
}

void show_line_end() { next_line(); }

}  // namespace talquin
