#pragma once
// The one write loop of the tool: result files, standard output, the
// printer, the progress line and the answers to --help and --version all
// write through it.
//
// A write to a handle that may wait (a pipe, a FIFO, a terminal) never waits
// against the run's will: the wait is a poll that lets the interrupting
// signals in only while it waits (one that comes just before it is not
// lost), and the run's patience (set_write_patience) says how long it may
// wait once the run is being interrupted. A signal that ends a write to a
// handle that answers at once (a regular file) is retried: such a write
// does not wait for anybody.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace talquin {

using WriteCall = ssize_t (*)(int handle, const void* bytes, std::size_t length);

// The system's write(2).
ssize_t system_write(int handle, const void* bytes, std::size_t length);

// How long a write to a handle that may wait waits for it, as the run stands.
enum class WritePatience {
  Wait,    // the run goes on: as long as the reader takes
  AtOnce,  // an interruption is asked for: the run's console output (stops_at_interruption)
           // goes on only while the handle takes bytes at once; any other write as for Moment
  Moment,  // the interruption's report is under way: while the handle takes bytes; one
           // that takes nothing for a quarter of a second is given up
};

struct WriteWay {
  WriteCall call = system_write;  // the file layer's may stand in for the system
  bool may_wait = false;          // a pipe, a FIFO, a terminal: waits by poll, pieces of PIPE_BUF
  // The run's own console output to a reader that may be slow (a pipe): once
  // an interruption is asked for, what the reader does not take at once is
  // not waited for, so that the report comes right away.
  bool stops_at_interruption = false;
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
  Stopped,   // an interruption was asked for and the handle took no more at once
  HeldBack,  // hold_back said so
};

struct WriteAnswer {
  std::size_t done = 0;
  WriteEnd end = WriteEnd::Done;
  int error = 0;
};

WriteAnswer write_all(int handle, const char* bytes, std::size_t length, const WriteWay& way = {});

// pwritev(2), or what stands in for it.
using WriteAtCall = ssize_t (*)(int handle, const struct iovec* pieces, int count, off_t offset);
// The same loop for the pieces one after the other at `offset` of a handle
// that answers at once (a regular file): the threads' positioned writes.
// The handle's reading and writing place is not moved.
WriteAnswer write_all_at(int handle, const struct iovec* pieces, std::size_t count,
                         std::uint64_t offset, WriteAtCall call);

// From a signal handler: what `handle` takes within a moment (half a second
// at most); one that takes nothing for that long (a terminal held by its
// flow control) does not hold the handler up. Async-signal-safe.
void write_within_a_moment(int handle, const char* bytes, std::size_t length);

// `patience` answers how long a write may wait now; asked before every piece
// and after every wait of a write. Set once by the run's start (until then
// every write waits as long as it takes).
void set_write_patience(WritePatience (*patience)());

}  // namespace talquin
