#include "platform/stdout.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/break_signals.hpp"

namespace talquin {
namespace out_detail {

char gathered[gather_size];
std::size_t waiting = 0;

}  // namespace out_detail

using namespace out_detail;

namespace {

bool (*give_up_now)() = nullptr;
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

bool giving_up() { return give_up_now != nullptr && give_up_now(); }


enum class Wait { Ready, Interrupted, GiveUp };

// Waits until standard output takes bytes. The interrupting signals are let
// in only during the wait itself, so that one that comes just before it is
// not lost.
Wait wait_writable() {
  sigset_t interrupting, before;
  sigemptyset(&interrupting);
  add_break_signals(interrupting);
  sigaddset(&interrupting, SIGCONT);
  pthread_sigmask(SIG_BLOCK, &interrupting, &before);
  Wait result = Wait::Ready;
  struct pollfd watched = {STDOUT_FILENO, POLLOUT, 0};
  if (giving_up()) {
    // No wait any more: what the reader can take now goes, the rest is
    // given up.
    result = ::poll(&watched, 1, 0) == 1 ? Wait::Ready : Wait::GiveUp;
  } else if (::ppoll(&watched, 1, nullptr, &before) < 0 && errno == EINTR) {
    result = Wait::Interrupted;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

void write_out(const char* bytes, std::size_t length) {
  Kind out = output_kind();
  while (length > 0 && !dropped) {
    if (out == Kind::Terminal && terminal_away()) return;
    std::size_t piece = length;
    if (out != Kind::Plain) {
      Wait waited = wait_writable();
      if (waited == Wait::Interrupted) continue;
      if (waited == Wait::GiveUp) {
        dropped = true;
        return;
      }
      // After a ready answer a pipe takes PIPE_BUF bytes without waiting.
      if (piece > PIPE_BUF) piece = PIPE_BUF;
    }
    ssize_t done = ::write(STDOUT_FILENO, bytes, piece);
    if (done < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // a standard output that takes nothing loses the bytes
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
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

void out_set_give_up(bool (*give_up)()) { give_up_now = give_up; }

bool out_terminal_away() { return output_kind() == Kind::Terminal && terminal_away(); }

}  // namespace talquin
