#pragma once
// The one write loop of the tool: result files, standard output, the
// printer, the progress line and the answers to --help and --version all
// write through it.
//
// A write to a handle that may wait (a pipe, a FIFO, a terminal) never waits
// against the run's will: the wait is a poll that lets the interrupting
// signals in only while it waits (one that comes just before it is not
// lost), and once the give-up question (set_write_give_up) says the run is
// being interrupted, the rest of a write that the handle takes nothing of
// for a moment (a quarter of a second) is given up. A signal
// that ends a write to a handle that answers at once (a regular file) is
// retried: such a write does not wait for anybody.
#include <sys/types.h>

#include <cstddef>

namespace talquin {

using WriteCall = ssize_t (*)(int handle, const void* bytes, std::size_t length);

// The system's write(2).
ssize_t system_write(int handle, const void* bytes, std::size_t length);

struct WriteWay {
  WriteCall call = system_write;  // the file layer's may stand in for the system
  bool may_wait = false;          // a pipe, a FIFO, a terminal: waits by poll, pieces of PIPE_BUF
  bool (*hold_back)() = nullptr;  // asked before every piece: true ends the write, nothing lost
  // No wait at all: what the handle cannot take at once is given up (a
  // line that is shown again soon, such as the progress; never the run's
  // own output). A terminal held by its flow control (Ctrl+S) takes nothing.
  bool never_wait = false;
  // A terminal that the shell may give to another job (Ctrl+Z, then bg):
  // each piece is written with SIGTSTP and SIGTTOU held and hold_back asked
  // again inside, so that a stop after the look waits for the write, and a
  // job in the background writes nothing (also under `stty tostop`).
  bool terminal = false;
};

enum class WriteEnd {
  Done,      // every byte went out
  Failed,    // the system refused (error holds errno; ENOSPC for a write of 0)
  GivenUp,   // interrupted, and the handle took nothing for a moment: the rest is given up
  HeldBack,  // hold_back said so
};

struct WriteAnswer {
  std::size_t done = 0;
  WriteEnd end = WriteEnd::Done;
  int error = 0;
};

WriteAnswer write_all(int handle, const char* bytes, std::size_t length, const WriteWay& way = {});

// From a signal handler: what `handle` takes within a moment (half a second
// at most); one that takes nothing for that long (a terminal held by its
// flow control) does not hold the handler up. Async-signal-safe.
void write_within_a_moment(int handle, const char* bytes, std::size_t length);

// `give_up` answers whether the run is being interrupted; asked before and
// after every wait of a write. Set once by the run's start.
void set_write_give_up(bool (*give_up)());

}  // namespace talquin
