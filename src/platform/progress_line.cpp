#include "platform/progress_line.hpp"

#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/terminal.hpp"
#include "platform/write_all.hpp"

namespace talquin {
namespace {

// The rest of the row is erased with ESC [ K where the terminal takes
// escape sequences: a window that narrowed and grew again may have joined
// the line with what the terminal split off it, beyond the line's own
// length. A terminal without cursor addressing gets blanks instead, as far
// as the row may hold anything, for the same reason (`reach`).
constexpr char erase_rest[] = "\x1b[K";

// The progress line for the run, shown and cleared by the main flow.
struct ProgressLine {
  // Seen by the stop's handler too (SIGTSTP, progress_blank_now), which
  // runs on the main thread (every other thread holds every signal): the
  // lock-free atomics are all that it touches.
  // Characters the line holds now; the handler blanks it and sets 0.
  std::atomic<std::size_t> shown_length{0};
  // Without ESC [ K: how far from its start the line's row may hold
  // anything, the blanks' reach. A window that narrows may split the line
  // so that the cursor stands on a later piece of it; what is written
  // there then stands behind the pieces before it once the window grows
  // again and the terminal joins them: up to the cursor plus what was
  // written on that piece. It never shrinks (blanks are cells too).
  std::atomic<std::size_t> reach{0};
  // Whether the terminal takes ESC [ K (else blanks): settled by the main
  // flow before a line is first shown, so the handler, which blanks only a
  // line that was shown, reads the settled answer.
  std::atomic<bool> erases_rest{false};
  // The main flow's alone.
  bool erases_rest_settled = false;
  std::string last_text;  // what the line showed last (or would have shown)
  // For `reach`: where the cursor stands in the row after the last write
  // (behind the text), and the width of the window at that write.
  std::size_t cursor = 0;
  std::size_t room_at_write = 0;
};
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

ProgressLine g_progress_line;

void settle_erases_rest() {
  if (g_progress_line.erases_rest_settled) return;
  g_progress_line.erases_rest.store(terminal_addresses_cursor());
  g_progress_line.erases_rest_settled = true;
}

// The run is the foreground job of standard error's terminal (or that
// terminal is not the controlling one, where no job owns it).
// Async-signal-safe.
bool in_front() {
  pid_t front = ::tcgetpgrp(STDERR_FILENO);
  return front < 0 || front == ::getpgrp();
}

bool away() { return !in_front(); }

// Every write of the line, `waiting` or not: in front only, asked again
// just before each piece with the job's stop held (write_all), so that a
// Ctrl+Z and bg between the look and the write cannot let it out from the
// background.
WriteWay line_way(bool waiting) {
  WriteWay way;
  way.terminal = true;
  way.hold_back = away;
  way.may_wait = waiting;
  way.never_wait = !waiting;
  return way;
}

// The progress line is shown again soon: it never waits for the terminal,
// so a terminal held by Ctrl+S (its own flow control) holds neither the run
// nor its interruption. True when every byte went out.
bool put_at_once(const char* bytes, std::size_t length) {
  return write_all(STDERR_FILENO, bytes, length, line_way(false)).end == WriteEnd::Done;
}

// The run's last clearing waits for a terminal held by Ctrl+S, as the hints
// after it do; an interruption ends the wait.
bool put_waiting(const char* bytes, std::size_t length) {
  return write_all(STDERR_FILENO, bytes, length, line_way(true)).end == WriteEnd::Done;
}

// From the stop's handler: a terminal held by Ctrl+S does not hold the stop
// up. Async-signal-safe.
bool put_within_a_moment(const char* bytes, std::size_t length) {
  write_within_a_moment(STDERR_FILENO, bytes, length);
  return true;
}

using Put = bool (*)(const char*, std::size_t);

// The characters the row of the line holds at most: the window's width
// less its last column, which stays free (a terminal that wraps there would
// leave the cursor on the next row, out of reach of the CR; blanks that
// reach no further never wrap when the window has narrowed).
// Async-signal-safe.
std::size_t row_room() {
  int columns = 80;
  int rows = 0;
  terminal_size(STDERR_FILENO, columns, rows);
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
}

// How far blanks go on a row of `room`: as far as the row may hold
// anything, never past the room, so they never wrap. Async-signal-safe.
std::size_t blanks_reach(std::size_t room, std::size_t text_length) {
  std::size_t reach = g_progress_line.reach.load();
  if (reach < text_length) reach = text_length;
  return reach < room ? reach : room;
}

// What a write of `written` characters from the row's start at `room`
// leaves the row able to hold (the main flow's, after each write).
void note_written(std::size_t room, std::size_t written, std::size_t cursor) {
  std::size_t reach = g_progress_line.reach.load();
  std::size_t holds = written;
  // Narrowed since the last write: the piece written on may stand behind
  // the cursor's old place once the window grows again.
  if (room < g_progress_line.room_at_write) holds = g_progress_line.cursor + written;
  if (holds > reach) g_progress_line.reach.store(holds);
  g_progress_line.room_at_write = room;
  g_progress_line.cursor = cursor;
}

// Blanks the row of the line and puts the cursor at its start, through
// `put`; false when a piece did not go out. No allocation: fit for a signal
// handler with a put that is.
bool blank(Put put) {
  if (g_progress_line.erases_rest.load()) return put("\r\x1b[K", 4);
  std::size_t length = blanks_reach(row_room(), g_progress_line.shown_length.load());
  static constexpr char blanks[] =
      "                                                                ";
  constexpr std::size_t piece = sizeof blanks - 1;
  bool whole = put("\r", 1);
  while (whole && length > 0) {
    std::size_t now = length < piece ? length : piece;
    whole = put(blanks, now);
    length -= now;
  }
  return whole && put("\r", 1);
}

// The line goes (in front only: in the background it is only forgotten);
// one that a held terminal did not take stays known, for the next clearing.
void clear_through(Put put) {
  g_progress_line.last_text.clear();
  std::size_t shown = g_progress_line.shown_length;
  if (shown == 0) return;
  if (in_front()) {
    std::size_t room = row_room();
    std::size_t length = blanks_reach(room, shown);
    if (!blank(put)) return;
    if (!g_progress_line.erases_rest.load()) note_written(room, length, 0);
  }
  g_progress_line.shown_length = 0;
}

}  // namespace

void progress_show(std::string_view text) {
  settle_erases_rest();
  g_progress_line.last_text.assign(text);
  if (!in_front()) {
    g_progress_line.shown_length = 0;
    return;
  }
  std::size_t room = row_room();
  if (text.size() > room) text = text.substr(0, room);
  std::string line = "\r";
  line.append(text);
  std::size_t written = text.size();
  if (g_progress_line.erases_rest.load()) {
    line.append(erase_rest);
  } else {
    // Blanks over what the row may hold beyond the text, then back behind
    // the text.
    written = blanks_reach(room, text.size());
    if (written > text.size()) {
      line.append(written - text.size(), ' ');
      line.append("\r");
      line.append(text);
    }
  }
  // A line cut short leaves the row unknown: the next one blanks as far as
  // either could reach.
  std::size_t shown = g_progress_line.shown_length;
  if (put_at_once(line.data(), line.size()) || text.size() > shown)
    g_progress_line.shown_length = text.size();
  if (!g_progress_line.erases_rest.load()) note_written(room, written, text.size());
}

void progress_clear() { clear_through(put_at_once); }

void progress_clear_last() { clear_through(put_waiting); }

void progress_blank_now() {
  std::size_t shown = g_progress_line.shown_length.exchange(0);
  if (shown != 0 && in_front()) blank(put_within_a_moment);
}

void progress_show_again() {
  if (g_progress_line.last_text.empty() || g_progress_line.shown_length != 0) return;
  std::string text = g_progress_line.last_text;
  progress_show(text);
}

}  // namespace talquin
