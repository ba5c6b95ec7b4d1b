#include "platform/screen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <vector>

#include "platform/stdout.hpp"
#include "platform/terminal.hpp"
#include "platform/terminal_glyphs.hpp"
#include "platform/write_all.hpp"

namespace talquin {
namespace {

int g_width = 80;
int g_height = 25;
bool g_learned = false;
bool g_utf8 = false;
// A terminal without cursor addressing (TERM=dumb) gets the console as plain
// text: characters and LF line ends, no escape sequence at all; the model
// still counts columns for the fit rule.
bool g_plain = false;

// The model's cursor. screen_end reads it from signal handlers too.
volatile std::sig_atomic_t g_row = 1;
volatile std::sig_atomic_t g_column = 1;
volatile std::sig_atomic_t g_begun = 0;

// Where the terminal's own cursor stands, so that a move is sent only when
// it differs from the model; 0 when it is not known (then the next output
// places it explicitly).
int g_term_row = 0;
int g_term_column = 0;

// What the text window shows, a code page 437 byte a cell (a blank when
// empty), row by row: after the window's size changed the terminal may
// have moved, cut or joined the rows in its own way, and bytes sent for the
// old size may still have come after the change, so the window is drawn
// anew from these cells. Empty when the window is too large to keep (the
// rows are then not drawn again).
std::vector<unsigned char> g_cells;
// The place in g_cells of the window's first row: the cells are a ring of
// rows, so that scrolling moves no cell.
int g_top = 0;
// The screen was given up (the job stopped; the shell wrote meanwhile) or
// the window changed its size while it was: the window is drawn anew when
// the screen is taken up again. Set by the stop's handler too.
volatile std::sig_atomic_t g_draw_when_begun = 0;
// The run uses the screen (screen_begin has been called): given up while
// the job is away, it is taken up again once the job is in front.
bool g_wanted = false;

// A window of more cells than this is not kept (a terminal may claim any
// size up to 65535 by 65535).
constexpr std::size_t most_cells = std::size_t{1} << 22;

// The sequences of screen_begin and screen_end are made once, so that both
// run without allocating, fit for a signal handler.
constexpr const char leave_sequence[] = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h";
char g_begin_sequence[48];
std::size_t g_begin_length = 0;

constexpr const char colours[] = "\x1b[0;37;40m";

int text_rows() { return g_height - 1; }

// Decimal digits of a positive number into `to`; returns the end. No locale,
// no allocation.
char* put_number(char* to, int number) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && n < 12);
  while (n > 0) *to++ = digits[--n];
  return to;
}

// ESC [ row ; column H, at most 2 + 10 + 1 + 10 + 1 bytes.
char* put_cursor_move(char* to, int to_row, int to_column) {
  *to++ = '\x1b';
  *to++ = '[';
  to = put_number(to, to_row);
  *to++ = ';';
  to = put_number(to, to_column);
  *to++ = 'H';
  return to;
}

// Through standard output's own path: it never waits against an
// interruption and writes nothing while the terminal belongs to another job.
void send_now(const char* bytes, std::size_t length) { out_write_now(bytes, length); }

void send(const char* bytes, std::size_t length) { out_write(bytes, length); }

unsigned char* row_cells(int row) {
  int place = (g_top + row - 1) % text_rows();
  return g_cells.data() + static_cast<std::size_t>(place) * static_cast<std::size_t>(g_width);
}

// Cells for a window of the current size, blank; none when it is too large
// or there is no memory for it.
void make_cells() {
  g_cells.clear();
  g_top = 0;
  std::size_t count = static_cast<std::size_t>(text_rows()) * static_cast<std::size_t>(g_width);
  if (count > most_cells) return;
  try {
    g_cells.assign(count, ' ');
  } catch (const std::bad_alloc&) {
    g_cells.clear();
  }
}

// Brings the terminal's cursor to the model's cell. At column W + 1 the
// terminal, whose autowrap is off, keeps its cursor on column W.
void place() {
  if (g_plain) return;
  int want_column = g_column > g_width ? g_width : static_cast<int>(g_column);
  if (g_term_row == g_row && g_term_column == want_column) return;
  if (g_term_row == g_row && want_column == 1) {
    send("\r", 1);
  } else {
    char buffer[32];
    char* end = put_cursor_move(buffer, g_row, want_column);
    send(buffer, static_cast<std::size_t>(end - buffer));
  }
  g_term_row = g_row;
  g_term_column = want_column;
}

// The character of a byte at the terminal's cursor, which then stands one
// column further on (not past the last column: autowrap is off).
void send_glyph(unsigned char byte) {
  std::string_view shown = terminal_glyph(byte);
  send(shown.data(), shown.size());
  if (g_term_column < g_width) g_term_column = g_term_column + 1;
  // The pictures of the control bytes are drawn two cells wide by some
  // terminals (as emoji); the next output places the cursor explicitly.
  if (g_utf8 && (byte < 0x20 || byte == 0x7F) && byte != 0x00) g_term_row = 0;
}

void learn_geometry() {
  int columns = 0;
  int rows = 0;
  bool known = terminal_size(STDOUT_FILENO, columns, rows);
  if (!known) {
    int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      known = terminal_size(tty, columns, rows);
      ::close(tty);
    }
  }
  // A window needs one text row above the last, blank one.
  if (!known || columns < 1 || rows < 2) {
    columns = 80;
    rows = 25;
  }
  g_width = columns;
  g_height = rows;
}

void make_begin_sequence() {
  char* to = g_begin_sequence;
  *to++ = '\x1b';
  *to++ = '[';
  *to++ = '1';
  *to++ = ';';
  to = put_number(to, text_rows());
  *to++ = 'r';
  std::memcpy(to, "\x1b[?7l", 5);
  to += 5;
  std::memcpy(to, colours, sizeof colours - 1);
  to += sizeof colours - 1;
  g_begin_length = static_cast<std::size_t>(to - g_begin_sequence);
}

// The cells for the new size: a window that shrank below the cursor's row
// keeps that row as its last one, as terminals do, so the rows above it go;
// the columns beyond the new width go too. The cursor keeps its cell, at
// most one past the new last column.
void refit_cells(int old_width, int old_rows) {
  std::vector<unsigned char> old;
  old.swap(g_cells);
  const int old_top = g_top;
  int dropped = g_row > text_rows() ? static_cast<int>(g_row) - text_rows() : 0;
  g_row = g_row - dropped;
  if (g_column > g_width + 1) g_column = g_width + 1;
  make_cells();
  if (g_cells.empty() || old.empty()) return;
  int kept_width = old_width < g_width ? old_width : g_width;
  for (int row = 1; row <= text_rows() && row + dropped <= old_rows; ++row) {
    const int old_place = (old_top + row + dropped - 1) % old_rows;
    const unsigned char* from =
        old.data() + static_cast<std::size_t>(old_place) * static_cast<std::size_t>(old_width);
    std::memcpy(row_cells(row), from, static_cast<std::size_t>(kept_width));
  }
}

// The whole window anew: the terminal's modes, every row from the cells
// (none when they are not kept), the last row blank, the cursor on its
// cell. After it the terminal's cursor is known again.
void draw_window() {
  send(g_begin_sequence, g_begin_length);
  send("\x1b[2J", 4);
  g_term_row = 0;
  g_term_column = 0;
  int cursor_row = g_row;
  int cursor_column = g_column;
  if (!g_cells.empty()) {
    for (int row = 1; row <= text_rows(); ++row) {
      const unsigned char* cells = row_cells(row);
      int last = g_width;
      while (last > 0 && cells[last - 1] == ' ') --last;
      for (int column = 1; column <= last; ++column) {
        g_row = row;
        g_column = column;
        place();
        send_glyph(cells[column - 1]);
      }
    }
  }
  g_row = cursor_row;
  g_column = cursor_column;
  place();
}

}  // namespace

void screen_follow_window() {
  // A run started in the background has no keyboard watch to tell it when
  // it comes to the front: it takes the screen up at its first item there.
  if (g_begun == 0 && g_wanted && !g_plain && !out_terminal_away()) screen_begin();
  if (!window_size_changed()) return;
  int columns = 0;
  int rows = 0;
  if (!terminal_size(STDOUT_FILENO, columns, rows)) return;
  // Down to one cell: one text row (the window's last row may then be
  // outside the screen) and one column.
  if (rows < 2) rows = 2;
  if (columns < 1) columns = 1;
  if (columns == g_width && rows == g_height) return;
  int old_width = g_width;
  int old_rows = text_rows();
  g_width = columns;
  g_height = rows;
  make_begin_sequence();
  if (g_plain) return;  // only the fit rule's width changes
  refit_cells(old_width, old_rows);
  if (g_begun == 0) {
    g_draw_when_begun = 1;
    return;
  }
  // Nothing the terminal shows now is trusted: neither its rows (moved,
  // cut or joined at the change, written over by bytes meant for the old
  // size) nor its cursor nor its modes.
  draw_window();
}

void screen_learn() {
  learn_geometry();
  g_utf8 = locale_is_utf8();
  g_plain = !terminal_addresses_cursor();
  make_begin_sequence();
  if (!g_plain) make_cells();
  g_learned = true;
}

int screen_width() { return g_width; }
int screen_height() { return g_height; }

void screen_begin() {
  if (!g_learned) screen_learn();
  g_wanted = true;
  // A job in the background takes nothing; it is taken when it comes to
  // the front, and what it would have shown meanwhile is drawn then.
  if (out_terminal_away()) {
    g_draw_when_begun = 1;
    return;
  }
  out_flush();
  if (g_plain) return;
  g_begun = 1;
  if (g_draw_when_begun != 0) {
    g_draw_when_begun = 0;
    draw_window();
    out_flush();
    return;
  }
  // Setting the scroll region sends the terminal's cursor home; it is put
  // back on the model's cell at once (this matters when the screen is taken
  // up again after the job was stopped).
  char buffer[sizeof g_begin_sequence + 32];
  std::memcpy(buffer, g_begin_sequence, g_begin_length);
  int want_column = g_column > g_width ? g_width : static_cast<int>(g_column);
  char* end = put_cursor_move(buffer + g_begin_length, g_row, want_column);
  send_now(buffer, static_cast<std::size_t>(end - buffer));
  g_term_row = g_row;
  g_term_column = want_column;
}

namespace {

// The sequence that gives the terminal back, with the cursor where the
// shell goes on: where the next character of the screen would have gone;
// after a glyph in column W that is the start of the next row, which is free
// now that the whole screen scrolls again. No allocation: fit for a signal
// handler. `to` has room for the sequence and 32 bytes more.
char* put_leave_sequence(char* to) {
  std::memcpy(to, leave_sequence, sizeof leave_sequence - 1);
  int end_row = g_row;
  int end_column = g_column;
  if (end_column > g_width) {
    end_row = end_row + 1;
    end_column = 1;
  }
  return put_cursor_move(to + sizeof leave_sequence - 1, end_row, end_column);
}

}  // namespace

void screen_end() {
  if (g_begun == 0) return;
  int saved_errno = errno;
  // A change of size since the last output: the window is right before the
  // shell takes it over.
  screen_follow_window();
  g_begun = 0;
  out_flush();
  if (g_plain) {
    errno = saved_errno;
    return;
  }
  char buffer[sizeof leave_sequence + 32];
  char* end = put_leave_sequence(buffer);
  send_now(buffer, static_cast<std::size_t>(end - buffer));
  g_term_row = 0;
  g_term_column = 0;
  errno = saved_errno;
}

void screen_give_back_now() {
  if (g_begun == 0) return;
  g_begun = 0;
  g_draw_when_begun = 1;
  int saved_errno = errno;
  char buffer[sizeof leave_sequence + 32];
  char* end = put_leave_sequence(buffer);
  // A busy terminal (its reader slow under load) gets a moment to take the
  // bytes, so the shell is not left with the scroll region set.
  write_within_a_moment(STDOUT_FILENO, buffer, static_cast<std::size_t>(end - buffer));
  errno = saved_errno;
}

int screen_row() { return g_row; }
int screen_column() { return g_column; }
bool screen_at_row_end() { return !g_plain && g_column > g_width; }

void screen_set_cursor(int to_row, int to_column) {
  if (g_plain) return;  // plain text has no cursor to move
  if (to_row < 1) to_row = 1;
  if (to_row > text_rows()) to_row = text_rows();
  if (to_column < 1) to_column = 1;
  if (to_column > g_width + 1) to_column = g_width + 1;
  g_row = to_row;
  g_column = to_column;
  place();
}

void screen_put_glyph(unsigned char byte) {
  if (g_column > g_width && !g_plain) screen_new_row();
  place();
  if (!g_plain && !g_cells.empty()) row_cells(g_row)[g_column - 1] = byte;
  send_glyph(byte);
  // Plain text is never broken by the screen (the terminal wraps it, if at
  // all); the column counts on, as on a redirected output.
  if (g_column < 1 << 30) g_column = g_column + 1;
}

void screen_new_row() {
  if (g_plain) {
    send("\n", 1);
    g_column = 1;
    return;
  }
  if (text_rows() == 1) {
    // A window of one row cannot be a scroll region: its row is emptied.
    if (g_term_row == g_row) {
      send("\r\x1b[2K", 5);
    } else {
      char buffer[40];
      char* end = put_cursor_move(buffer, 1, 1);
      std::memcpy(end, "\x1b[2K", 4);
      send(buffer, static_cast<std::size_t>(end + 4 - buffer));
    }
    if (!g_cells.empty()) std::memset(row_cells(1), ' ', static_cast<std::size_t>(g_width));
    g_row = 1;
    g_column = 1;
    g_term_row = 1;
    g_term_column = 1;
    return;
  }
  // Index (ESC D) moves one row down and, on the window's last row, scrolls
  // the window instead; the terminal's last row is outside the scroll
  // region and stays as it is.
  if (g_term_row == g_row) {
    send(
        "\r\x1b"
        "D",
        3);
  } else {
    char buffer[32];
    char* end = put_cursor_move(buffer, g_row, 1);
    *end++ = '\x1b';
    *end++ = 'D';
    send(buffer, static_cast<std::size_t>(end - buffer));
  }
  if (g_row < text_rows()) {
    g_row = g_row + 1;
  } else if (!g_cells.empty()) {
    g_top = (g_top + 1) % text_rows();
    std::memset(row_cells(text_rows()), ' ', static_cast<std::size_t>(g_width));
  }
  g_column = 1;
  g_term_row = g_row;
  g_term_column = 1;
}

void screen_carriage_return() {
  g_column = 1;
  place();  // nothing in plain text: the LF that follows is the line end
}

void screen_clear() {
  if (g_plain) return;  // text already written stays, as on a redirected output
  // The colours first, so that the erase fills every cell light grey on
  // black; erasing the display does not move the cursor.
  constexpr const char clear[] = "\x1b[0;37;40m\x1b[2J\x1b[H";
  send(clear, sizeof clear - 1);
  if (!g_cells.empty()) std::memset(g_cells.data(), ' ', g_cells.size());
  g_row = 1;
  g_column = 1;
  g_term_row = 1;
  g_term_column = 1;
}

void screen_bell() { send("\a", 1); }

}  // namespace talquin
