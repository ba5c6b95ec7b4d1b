#include "platform/stdout.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.hpp"
#include "platform/write_all.hpp"

namespace talquin {
namespace {

constexpr std::size_t gather_size = 64 * 1024;
// A terminal takes its bytes a piece of PIPE_BUF at a time anyway; gathered
// no more than that, what stands between an interruption and its report is
// little even on a terminal that shows them slowly.
constexpr std::size_t terminal_gather_size = PIPE_BUF;

// A frame on a terminal: text that waits no longer is seen as it comes.
constexpr std::int64_t frame_ms = 20;

// What standard output is, as far as its writes care: found at the first
// write.
enum class OutputFileType {
  Unknown,   // not looked at yet
  Storage,   // a regular file or a disk: takes bytes at once, never waited for
  Stream,    // a pipe, a FIFO, a socket, a device: may wait for its reader
  Terminal,  // a stream too, which a person reads: its bytes are due by the frame
};

// Standard output for the run. The main flow's alone: no handler and no
// other thread writes through it (the handler that gives the terminal back
// writes its own bytes straight to the handle, touching none of these).
struct StandardOutput {
  char gathered[gather_size];
  std::size_t waiting = 0;  // bytes of `gathered` not yet sent
  bool dropped = false;     // a write was given up: nothing more goes out
  bool reporting = false;   // the run's report is being written
  std::int64_t due_ms = 0;  // when the gathered bytes must go out, on a terminal
  OutputFileType file_type = OutputFileType::Unknown;
  // The console text as one stream: the bytes handed on so far, and how many
  // of the first of them are out (taken, or refused for good by a file that
  // failed). Once bytes are left unsent (an interruption that does not wait
  // for a slow reader), `gone` stands still: what comes after them is no
  // longer what a reader has seen from the start.
  std::uint64_t position = 0;
  std::uint64_t gone = 0;
  bool broken = false;
};

StandardOutput g_output;

OutputFileType output_file_type() {
  if (g_output.file_type == OutputFileType::Unknown) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      g_output.file_type = OutputFileType::Storage;
    } else {
      g_output.file_type =
          ::isatty(STDOUT_FILENO) == 1 ? OutputFileType::Terminal : OutputFileType::Stream;
    }
  }
  return g_output.file_type;
}

bool on_terminal() { return output_file_type() == OutputFileType::Terminal; }

// A terminal whose foreground is another job of this session.
bool terminal_away() {
  pid_t front = ::tcgetpgrp(STDOUT_FILENO);
  return front > 0 && front != ::getpgrp();
}

bool terminal_away_now() { return on_terminal() && terminal_away(); }

std::size_t gather_limit() { return on_terminal() ? terminal_gather_size : gather_size; }

// The `length` bytes from `start` of the stream are out.
void settle(std::uint64_t start, std::size_t length) {
  if (!g_output.broken && start == g_output.gone) g_output.gone = start + length;
}

// Bytes of the stream from `start` on, out now.
void write_out(const char* bytes, std::size_t length, std::uint64_t start) {
  // After bytes left unsent, only the report goes out: the console's text
  // would reach the reader with a hole before it.
  if (g_output.dropped || (g_output.broken && !g_output.reporting)) {
    g_output.broken = true;
    return;
  }
  WriteWay way;
  way.may_wait = output_file_type() != OutputFileType::Storage;
  way.hold_back = terminal_away_now;
  way.terminal = on_terminal();
  // A pipe's reader that is slow does not hold an interruption up; a
  // terminal gets whole sequences (a piece of one would take the report in).
  way.stops_at_interruption = output_file_type() == OutputFileType::Stream;
  WriteAnswer answer = write_all(STDOUT_FILENO, bytes, length, way);
  switch (answer.end) {
    // A file that refuses bytes loses them, and the run goes on; a
    // terminal that another job holds gets its window drawn anew later.
    case WriteEnd::Done:
    case WriteEnd::Failed:
    case WriteEnd::HeldBack: settle(start, length); break;
    case WriteEnd::Stopped:
      settle(start, answer.done);
      g_output.broken = true;
      break;
    case WriteEnd::GivenUp:
      // A standard output given up takes nothing more.
      settle(start, answer.done);
      g_output.broken = true;
      g_output.dropped = true;
      break;
  }
}

}  // namespace

// Most pieces are a few bytes and fit: they are copied and nothing more
// (the build's link-time optimisation inlines this into its callers).
void out_write(const char* bytes, std::size_t length) {
  if (g_output.waiting + length <= gather_limit()) {
    if (g_output.waiting == 0 && on_terminal()) g_output.due_ms = coarse_milliseconds() + frame_ms;
    std::memcpy(g_output.gathered + g_output.waiting, bytes, length);
    g_output.waiting += length;
    g_output.position += length;
    return;
  }
  out_flush();
  const std::uint64_t start = g_output.position;
  g_output.position += length;
  if (length > gather_limit()) {
    write_out(bytes, length, start);
    return;
  }
  if (on_terminal()) g_output.due_ms = coarse_milliseconds() + frame_ms;
  std::memcpy(g_output.gathered, bytes, length);
  g_output.waiting = length;
}

void out_flush() {
  std::size_t length = g_output.waiting;
  g_output.waiting = 0;
  write_out(g_output.gathered, length, g_output.position - length);
}

void out_report_begins() {
  out_flush();
  g_output.reporting = true;
}

std::uint64_t out_position() { return g_output.position; }
std::uint64_t out_gone() { return g_output.gone; }
bool out_unbroken() { return !g_output.broken; }

void out_flush_when_due() {
  if (g_output.waiting != 0 && on_terminal() && coarse_milliseconds() >= g_output.due_ms)
    out_flush();
}

int out_ms_until_due() {
  if (g_output.waiting == 0 || !on_terminal()) return -1;
  std::int64_t left = g_output.due_ms - coarse_milliseconds();
  return left > 0 ? static_cast<int>(left) : 0;
}

void out_write_now(const char* bytes, std::size_t length) {
  out_flush();
  const std::uint64_t start = g_output.position;
  g_output.position += length;
  write_out(bytes, length, start);
}

bool out_terminal_away() { return terminal_away_now(); }

bool out_capture(void (*produce)(const void* context), const void* context, std::string& bytes,
                 std::size_t limit) {
  if (limit > gather_limit()) return false;
  out_flush();  // the gathering is empty: what comes now is the produce's
  produce(context);
  bool kept = g_output.waiting <= limit;
  if (kept) bytes.assign(g_output.gathered, g_output.waiting);
  // What was captured never becomes part of the stream.
  g_output.position -= g_output.waiting;
  g_output.waiting = 0;
  return kept;
}

}  // namespace talquin
