#include "platform/stdout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.hpp"
#include "platform/write_all.hpp"

namespace talquin {
namespace {

constexpr std::size_t gather_size = 64 * 1024;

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
  std::int64_t due_ms = 0;  // when the gathered bytes must go out, on a terminal
  OutputFileType file_type = OutputFileType::Unknown;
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

void write_out(const char* bytes, std::size_t length) {
  if (g_output.dropped) return;
  WriteWay way;
  way.may_wait = output_file_type() != OutputFileType::Storage;
  way.hold_back = terminal_away_now;
  way.terminal = on_terminal();
  // A standard output that takes nothing loses the bytes; one given up
  // takes nothing more.
  if (write_all(STDOUT_FILENO, bytes, length, way).end == WriteEnd::GivenUp)
    g_output.dropped = true;
}

}  // namespace

// Most pieces are a few bytes and fit: they are copied and nothing more
// (the build's link-time optimisation inlines this into its callers).
void out_write(const char* bytes, std::size_t length) {
  if (g_output.waiting + length <= gather_size) {
    if (g_output.waiting == 0 && on_terminal()) g_output.due_ms = coarse_milliseconds() + frame_ms;
    std::memcpy(g_output.gathered + g_output.waiting, bytes, length);
    g_output.waiting += length;
    return;
  }
  out_flush();
  if (length > gather_size) {
    write_out(bytes, length);
    return;
  }
  if (on_terminal()) g_output.due_ms = coarse_milliseconds() + frame_ms;
  std::memcpy(g_output.gathered, bytes, length);
  g_output.waiting = length;
}

void out_flush() {
  std::size_t length = g_output.waiting;
  g_output.waiting = 0;
  write_out(g_output.gathered, length);
}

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
  write_out(bytes, length);
}

bool out_terminal_away() { return terminal_away_now(); }

bool out_capture(void (*produce)(const void* context), const void* context, std::string& bytes,
                 std::size_t limit) {
  if (limit > gather_size) return false;
  out_flush();  // the gathering is empty: what comes now is the produce's
  produce(context);
  bool kept = g_output.waiting <= limit;
  if (kept) bytes.assign(g_output.gathered, g_output.waiting);
  g_output.waiting = 0;
  return kept;
}

}  // namespace talquin
