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
char g_gathered[gather_size];
std::size_t g_waiting = 0;

bool g_dropped = false;  // a write was given up: nothing more goes out

// A frame on a terminal: text that waits no longer is seen as it comes.
constexpr std::int64_t frame_ms = 20;
std::int64_t g_due_ms = 0;  // when the gathered bytes must go out, on a terminal

enum class Kind { Unknown, Plain, Waiting, Terminal };
Kind g_kind = Kind::Unknown;

// A regular file or a disk answers at once; a pipe, a socket or a terminal
// may wait for its reader.
Kind output_kind() {
  if (g_kind == Kind::Unknown) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      g_kind = Kind::Plain;
    } else {
      g_kind = ::isatty(STDOUT_FILENO) == 1 ? Kind::Terminal : Kind::Waiting;
    }
  }
  return g_kind;
}

// A terminal whose foreground is another job of this session.
bool terminal_away() {
  pid_t front = ::tcgetpgrp(STDOUT_FILENO);
  return front > 0 && front != ::getpgrp();
}

bool terminal_away_now() { return output_kind() == Kind::Terminal && terminal_away(); }

void write_out(const char* bytes, std::size_t length) {
  if (g_dropped) return;
  WriteWay way;
  way.may_wait = output_kind() != Kind::Plain;
  way.hold_back = terminal_away_now;
  way.terminal = output_kind() == Kind::Terminal;
  // A standard output that takes nothing loses the bytes; one given up
  // takes nothing more.
  if (write_all(STDOUT_FILENO, bytes, length, way).end == WriteEnd::GivenUp) g_dropped = true;
}

}  // namespace

// Most pieces are a few bytes and fit: they are copied and nothing more
// (the build's link-time optimisation inlines this into its callers).
void out_write(const char* bytes, std::size_t length) {
  if (g_waiting + length <= gather_size) {
    if (g_waiting == 0 && output_kind() == Kind::Terminal)
      g_due_ms = coarse_milliseconds() + frame_ms;
    std::memcpy(g_gathered + g_waiting, bytes, length);
    g_waiting += length;
    return;
  }
  out_flush();
  if (length > gather_size) {
    write_out(bytes, length);
    return;
  }
  if (output_kind() == Kind::Terminal) g_due_ms = coarse_milliseconds() + frame_ms;
  std::memcpy(g_gathered, bytes, length);
  g_waiting = length;
}

void out_flush() {
  std::size_t length = g_waiting;
  g_waiting = 0;
  write_out(g_gathered, length);
}

void out_flush_when_due() {
  if (g_waiting != 0 && output_kind() == Kind::Terminal && coarse_milliseconds() >= g_due_ms)
    out_flush();
}

int out_ms_until_due() {
  if (g_waiting == 0 || output_kind() != Kind::Terminal) return -1;
  std::int64_t left = g_due_ms - coarse_milliseconds();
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
  bool kept = g_waiting <= limit;
  if (kept) bytes.assign(g_gathered, g_waiting);
  g_waiting = 0;
  return kept;
}

}  // namespace talquin
