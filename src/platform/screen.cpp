#include "platform/screen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/stdout.hpp"
#include "platform/terminal.hpp"
#include "platform/terminal_glyphs.hpp"
#include "platform/write_all.hpp"

namespace talquin {
namespace {

// The screen for the run, in one record. The main flow draws it; the
// members at the top are read or written by the handlers too, through
// screen_give_back_now: the stop's handler (SIGTSTP, on the main thread)
// and the terminate handler (an exception nobody caught, on whichever
// thread ends the process). Those members are lock-free atomics, so a
// handler on any thread sees whole values, and the main flow's stores
// reach it in their order; a handler touches nothing else of the record.
struct ScreenState {
  // Seen by the handlers: the model's cursor (row, column from 1) and the
  // width, from which the cursor is placed where the shell goes on.
  std::atomic<int> width{80};
  std::atomic<int> row{1};
  std::atomic<int> column{1};
  // The terminal is in the screen's state now: the handler gives it back
  // and clears this.
  std::atomic<bool> begun{false};
  // The screen was given up (the job stopped; the shell wrote meanwhile)
  // or the window changed its size while it was: the window is drawn anew
  // when the screen is taken up again. Set by the handler too.
  std::atomic<bool> draw_when_begun{false};

  // The main flow's alone from here on.
  int height = 25;
  bool terminal_known = false;  // learn_screen has taken the facts below
  bool utf8 = false;
  // A terminal without cursor addressing (TERM=dumb) gets the console as
  // text only: characters and LF line ends, no escape sequence at all; the
  // model still counts columns for the fit rule.
  bool text_only = false;
  // The run uses the screen (screen_begin has been called): given up while
  // the job is away, it is taken up again once the job is in front.
  bool wanted = false;

  // Where the terminal's own cursor stands, so that a move is sent only
  // when it differs from the model; 0 when it is not known (then the next
  // output places it explicitly).
  int terminal_row = 0;
  int terminal_column = 0;

  // What the text window shows, a code page 437 byte a cell (a blank when
  // empty), row by row: after the window's size changed the terminal may
  // have moved, cut or joined the rows in its own way, and bytes sent for
  // the old size may still have come after the change, so the window is
  // drawn anew from these cells. Empty when the window is too large to
  // keep (the rows are then not drawn again).
  std::vector<unsigned char> cells;
  // The place in `cells` of the window's first row: the cells are a ring
  // of rows, so that scrolling moves no cell.
  int top = 0;

  // The sequence that takes the terminal up for the current size, made
  // when the size is learned, so that screen_begin sends it without
  // allocating.
  char begin_sequence[48] = {};
  std::size_t begin_length = 0;
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

ScreenState g_screen;

// A window of more cells than this is not kept (a terminal may claim any
// size up to 65535 by 65535).
constexpr std::size_t most_cells = std::size_t{1} << 22;

// The sequence that gives the terminal back is fixed, so that a signal
// handler sends it without allocating.
constexpr const char leave_sequence[] = "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h";

constexpr const char colours[] = "\x1b[0;37;40m";

int text_rows() { return g_screen.height - 1; }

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
  int place = (g_screen.top + row - 1) % text_rows();
  return g_screen.cells.data() +
         static_cast<std::size_t>(place) * static_cast<std::size_t>(g_screen.width);
}

// Cells for a window of the current size, blank; none when it is too large
// or there is no memory for it.
void make_cells() {
  g_screen.cells.clear();
  g_screen.top = 0;
  std::size_t count =
      static_cast<std::size_t>(text_rows()) * static_cast<std::size_t>(g_screen.width);
  if (count > most_cells) return;
  try {
    g_screen.cells.assign(count, ' ');
  } catch (const std::bad_alloc&) {
    g_screen.cells.clear();
  }
}

// The terminal's column for the model's cursor: at column W + 1 the
// terminal, whose autowrap is off, keeps its cursor on column W.
int terminal_column_of_cursor() {
  const int width = g_screen.width;
  const int column = g_screen.column;
  return column > width ? width : column;
}

// Brings the terminal's cursor to the model's cell.
void place() {
  if (g_screen.text_only) return;
  int want_column = terminal_column_of_cursor();
  if (g_screen.terminal_row == g_screen.row && g_screen.terminal_column == want_column) return;
  if (g_screen.terminal_row == g_screen.row && want_column == 1) {
    send("\r", 1);
  } else {
    char buffer[32];
    char* end = put_cursor_move(buffer, g_screen.row, want_column);
    send(buffer, static_cast<std::size_t>(end - buffer));
  }
  g_screen.terminal_row = g_screen.row;
  g_screen.terminal_column = want_column;
}

// The character of a byte at the terminal's cursor, which then stands one
// column further on (not past the last column: autowrap is off).
void send_glyph(unsigned char byte) {
  std::string_view shown = terminal_glyph(byte);
  send(shown.data(), shown.size());
  if (g_screen.terminal_column < g_screen.width)
    g_screen.terminal_column = g_screen.terminal_column + 1;
  // The pictures of the control bytes are drawn two cells wide by some
  // terminals (as emoji); the next output places the cursor explicitly.
  if (g_screen.utf8 && (byte < 0x20 || byte == 0x7F) && byte != 0x00) g_screen.terminal_row = 0;
}

// The model's size for a window of `columns` by `rows`: down to one cell,
// one text row above the last, blank row (which is then outside the
// window) and one column.
void fit_to_window(int& columns, int& rows) {
  if (rows < 2) rows = 2;
  if (columns < 1) columns = 1;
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
  if (known) {
    fit_to_window(columns, rows);
  } else {
    columns = 80;
    rows = 25;
  }
  g_screen.width = columns;
  g_screen.height = rows;
}

void make_begin_sequence() {
  char* to = g_screen.begin_sequence;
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
  g_screen.begin_length = static_cast<std::size_t>(to - g_screen.begin_sequence);
}

// The cells for the new size: a window that shrank below the cursor's row
// keeps that row as its last one, as terminals do, so the rows above it go;
// the columns beyond the new width go too. The cursor keeps its cell, at
// most one past the new last column.
void refit_cells(int old_width, int old_rows) {
  std::vector<unsigned char> old;
  old.swap(g_screen.cells);
  const int old_top = g_screen.top;
  int dropped = g_screen.row > text_rows() ? static_cast<int>(g_screen.row) - text_rows() : 0;
  g_screen.row = g_screen.row - dropped;
  if (g_screen.column > g_screen.width + 1) g_screen.column = g_screen.width + 1;
  make_cells();
  if (g_screen.cells.empty() || old.empty()) return;
  const int width = g_screen.width;
  int kept_width = old_width < width ? old_width : width;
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
  send(g_screen.begin_sequence, g_screen.begin_length);
  send("\x1b[2J", 4);
  g_screen.terminal_row = 0;
  g_screen.terminal_column = 0;
  int cursor_row = g_screen.row;
  int cursor_column = g_screen.column;
  if (!g_screen.cells.empty()) {
    for (int row = 1; row <= text_rows(); ++row) {
      const unsigned char* cells = row_cells(row);
      int last = g_screen.width;
      while (last > 0 && cells[last - 1] == ' ') --last;
      for (int column = 1; column <= last; ++column) {
        g_screen.row = row;
        g_screen.column = column;
        place();
        send_glyph(cells[column - 1]);
      }
    }
  }
  g_screen.row = cursor_row;
  g_screen.column = cursor_column;
  place();
}

}  // namespace

void screen_follow_window() {
  // A run started in the background has no keyboard watch to tell it when
  // it comes to the front: it takes the screen up at its first item there.
  if (!g_screen.begun && g_screen.wanted && !g_screen.text_only && !out_terminal_away())
    screen_begin();
  if (!window_size_changed()) return;
  int columns = 0;
  int rows = 0;
  if (!terminal_size(STDOUT_FILENO, columns, rows)) return;
  fit_to_window(columns, rows);
  if (columns == g_screen.width && rows == g_screen.height) return;
  int old_width = g_screen.width;
  int old_rows = text_rows();
  g_screen.width = columns;
  g_screen.height = rows;
  make_begin_sequence();
  if (g_screen.text_only) return;  // only the fit rule's width changes
  refit_cells(old_width, old_rows);
  if (!g_screen.begun) {
    g_screen.draw_when_begun = true;
    return;
  }
  // Nothing the terminal shows now is trusted: neither its rows (moved,
  // cut or joined at the change, written over by bytes meant for the old
  // size) nor its cursor nor its modes.
  draw_window();
}

void learn_screen() {
  learn_geometry();
  g_screen.utf8 = locale_is_utf8();
  g_screen.text_only = !terminal_addresses_cursor();
  make_begin_sequence();
  if (!g_screen.text_only) make_cells();
  g_screen.terminal_known = true;
}

int screen_width() { return g_screen.width; }
int screen_height() { return g_screen.height; }

void screen_begin() {
  if (!g_screen.terminal_known) learn_screen();
  g_screen.wanted = true;
  // A job in the background takes nothing; it is taken when it comes to
  // the front, and what it would have shown meanwhile is drawn then.
  if (out_terminal_away()) {
    g_screen.draw_when_begun = true;
    return;
  }
  out_flush();
  if (g_screen.text_only) return;
  g_screen.begun = true;
  if (g_screen.draw_when_begun) {
    g_screen.draw_when_begun = false;
    draw_window();
    out_flush();
    return;
  }
  // Setting the scroll region sends the terminal's cursor home; it is put
  // back on the model's cell at once (this matters when the screen is taken
  // up again after the job was stopped).
  char buffer[sizeof g_screen.begin_sequence + 32];
  std::memcpy(buffer, g_screen.begin_sequence, g_screen.begin_length);
  int want_column = terminal_column_of_cursor();
  char* end = put_cursor_move(buffer + g_screen.begin_length, g_screen.row, want_column);
  send_now(buffer, static_cast<std::size_t>(end - buffer));
  g_screen.terminal_row = g_screen.row;
  g_screen.terminal_column = want_column;
}

namespace {

// The sequence that gives the terminal back, with the cursor where the
// shell goes on: where the next character of the screen would have gone;
// after a glyph in column W that is the start of the next row, which is free
// now that the whole screen scrolls again. No allocation: fit for a signal
// handler. `to` has room for the sequence and 32 bytes more.
char* put_leave_sequence(char* to) {
  std::memcpy(to, leave_sequence, sizeof leave_sequence - 1);
  int end_row = g_screen.row;
  int end_column = g_screen.column;
  if (end_column > g_screen.width) {
    end_row = end_row + 1;
    end_column = 1;
  }
  return put_cursor_move(to + sizeof leave_sequence - 1, end_row, end_column);
}

}  // namespace

void screen_end() {
  if (!g_screen.begun) return;
  int saved_errno = errno;
  // A change of size since the last output: the window is right before the
  // shell takes it over.
  screen_follow_window();
  g_screen.begun = false;
  out_flush();
  if (g_screen.text_only) {
    errno = saved_errno;
    return;
  }
  char buffer[sizeof leave_sequence + 32];
  char* end = put_leave_sequence(buffer);
  send_now(buffer, static_cast<std::size_t>(end - buffer));
  g_screen.terminal_row = 0;
  g_screen.terminal_column = 0;
  errno = saved_errno;
}

void screen_give_back_now() {
  // Once only, should the stop's handler and the terminate handler meet.
  if (!g_screen.begun.exchange(false)) return;
  g_screen.draw_when_begun = true;
  int saved_errno = errno;
  char buffer[sizeof leave_sequence + 32];
  char* end = put_leave_sequence(buffer);
  // A busy terminal (its reader slow under load) gets a moment to take the
  // bytes, so the shell is not left with the scroll region set.
  write_within_a_moment(STDOUT_FILENO, buffer, static_cast<std::size_t>(end - buffer));
  errno = saved_errno;
}

int screen_row() { return g_screen.row; }
int screen_column() { return g_screen.column; }
bool screen_at_row_end() { return !g_screen.text_only && g_screen.column > g_screen.width; }

void screen_set_cursor(int to_row, int to_column) {
  if (g_screen.text_only) return;  // text only: no cursor to move
  if (to_row < 1) to_row = 1;
  if (to_row > text_rows()) to_row = text_rows();
  if (to_column < 1) to_column = 1;
  if (to_column > g_screen.width + 1) to_column = g_screen.width + 1;
  g_screen.row = to_row;
  g_screen.column = to_column;
  place();
}

void screen_put_glyph(unsigned char byte) {
  if (g_screen.column > g_screen.width && !g_screen.text_only) screen_new_row();
  place();
  if (!g_screen.text_only && !g_screen.cells.empty())
    row_cells(g_screen.row)[g_screen.column - 1] = byte;
  send_glyph(byte);
  // Text only is never broken by the screen (the terminal wraps it, if at
  // all); the column counts on, as on a redirected output.
  if (g_screen.column < 1 << 30) g_screen.column = g_screen.column + 1;
}

void screen_new_row() {
  if (g_screen.text_only) {
    send("\n", 1);
    g_screen.column = 1;
    return;
  }
  if (text_rows() == 1) {
    // A window of one row cannot be a scroll region: its row is emptied.
    if (g_screen.terminal_row == g_screen.row) {
      send("\r\x1b[2K", 5);
    } else {
      char buffer[40];
      char* end = put_cursor_move(buffer, 1, 1);
      std::memcpy(end, "\x1b[2K", 4);
      send(buffer, static_cast<std::size_t>(end + 4 - buffer));
    }
    if (!g_screen.cells.empty())
      std::memset(row_cells(1), ' ', static_cast<std::size_t>(g_screen.width));
    g_screen.row = 1;
    g_screen.column = 1;
    g_screen.terminal_row = 1;
    g_screen.terminal_column = 1;
    return;
  }
  // Index (ESC D) moves one row down and, on the window's last row, scrolls
  // the window instead; the terminal's last row is outside the scroll
  // region and stays as it is.
  if (g_screen.terminal_row == g_screen.row) {
    send(
        "\r\x1b"
        "D",
        3);
  } else {
    char buffer[32];
    char* end = put_cursor_move(buffer, g_screen.row, 1);
    *end++ = '\x1b';
    *end++ = 'D';
    send(buffer, static_cast<std::size_t>(end - buffer));
  }
  if (g_screen.row < text_rows()) {
    g_screen.row = g_screen.row + 1;
  } else if (!g_screen.cells.empty()) {
    g_screen.top = (g_screen.top + 1) % text_rows();
    std::memset(row_cells(text_rows()), ' ', static_cast<std::size_t>(g_screen.width));
  }
  g_screen.column = 1;
  g_screen.terminal_row = g_screen.row;
  g_screen.terminal_column = 1;
}

void screen_carriage_return() {
  g_screen.column = 1;
  place();  // nothing for text only: the LF that follows is the line end
}

void screen_clear() {
  if (g_screen.text_only) return;  // text already written stays, as on a redirected output
  // The colours first, so that the erase fills every cell light grey on
  // black; erasing the display does not move the cursor.
  constexpr const char clear[] = "\x1b[0;37;40m\x1b[2J\x1b[H";
  send(clear, sizeof clear - 1);
  if (!g_screen.cells.empty()) std::memset(g_screen.cells.data(), ' ', g_screen.cells.size());
  g_screen.row = 1;
  g_screen.column = 1;
  g_screen.terminal_row = 1;
  g_screen.terminal_column = 1;
}

void screen_bell() { send("\a", 1); }

}  // namespace talquin
