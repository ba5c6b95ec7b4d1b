#include "platform/stdout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/write_all.hpp"

namespace talquin {
namespace out_detail {

char gathered[gather_size];
std::size_t waiting = 0;

}  // namespace out_detail

using namespace out_detail;

namespace {

bool dropped = false;  // a write was given up: nothing more goes out

enum class Kind { Unknown, Plain, Waiting, Terminal };
Kind kind = Kind::Unknown;

// A regular file or a disk answers at once; a pipe, a socket or a terminal
// may wait for its reader.
Kind output_kind() {
  if (kind == Kind::Unknown) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      kind = Kind::Plain;
    } else {
      kind = ::isatty(STDOUT_FILENO) == 1 ? Kind::Terminal : Kind::Waiting;
    }
  }
  return kind;
}

// A terminal whose foreground is another job of this session.
bool terminal_away() {
  pid_t front = ::tcgetpgrp(STDOUT_FILENO);
  return front > 0 && front != ::getpgrp();
}

bool terminal_away_now() { return output_kind() == Kind::Terminal && terminal_away(); }

void write_out(const char* bytes, std::size_t length) {
  if (dropped) return;
  WriteWay way;
  way.may_wait = output_kind() != Kind::Plain;
  way.hold_back = terminal_away_now;
  // A standard output that takes nothing loses the bytes; one given up
  // takes nothing more.
  if (write_all(STDOUT_FILENO, bytes, length, way).end == WriteEnd::GivenUp) dropped = true;
}

}  // namespace

void out_detail::write_through(const char* bytes, std::size_t length) {
  out_flush();
  if (length > gather_size) {
    write_out(bytes, length);
    return;
  }
  std::memcpy(gathered + waiting, bytes, length);
  waiting += length;
}

void out_flush() {
  std::size_t length = waiting;
  waiting = 0;
  write_out(gathered, length);
}

void out_write_now(const char* bytes, std::size_t length) {
  out_flush();
  write_out(bytes, length);
}

bool out_terminal_away() { return terminal_away_now(); }

}  // namespace talquin
