#include "platform/write_all.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/break_signals.hpp"
#include "platform/job_stop.hpp"

namespace talquin {
namespace {

// The run's patience, set once by its start (none before: every write
// waits). Read by write_all, which only the main flow calls (the lanes write
// at offsets through the file layer, and the handlers through
// write_within_a_moment, which asks nothing).
WritePatience (*g_write_patience)() = nullptr;

WritePatience patience_now() {
  return g_write_patience != nullptr ? g_write_patience() : WritePatience::Wait;
}

enum class Wait { Ready, Interrupted, GiveUp };

// How long a handle may take nothing, once the run is being interrupted,
// before the rest of a write to it is given up.
constexpr int give_up_after_ms = 250;

// Waits until `handle` takes bytes; `at_once`: no wait at all, only what it
// takes now goes. The interrupting signals are let in only during the wait
// itself, so that one that comes just before it is not lost.
Wait wait_writable(int handle, bool at_once, WritePatience patience) {
  BreakSignalsHeld held;
  Wait result = Wait::Ready;
  struct pollfd watched = {handle, POLLOUT, 0};
  if (at_once) {
    result = ::poll(&watched, 1, 0) == 1 ? Wait::Ready : Wait::GiveUp;
  } else if (patience != WritePatience::Wait) {
    // A reader that still reads (a terminal busy showing the lines before
    // the report) takes the report and the prompt within a moment; one that
    // takes nothing for that long (a pipe nobody reads) is given up. The
    // interrupting signals stay held: another Ctrl+C does not wait longer.
    const int ready = ::poll(&watched, 1, give_up_after_ms);
    if (ready == 1) {
      result = Wait::Ready;
    } else {
      result = ready < 0 && errno == EINTR ? Wait::Interrupted : Wait::GiveUp;
    }
  } else if (::ppoll(&watched, 1, nullptr, held.waiting()) < 0 && errno == EINTR) {
    result = Wait::Interrupted;
  }
  return result;
}

// A handle of its own, that never waits, on the terminal that standard
// output or standard error writes to: a write with the job's stop held must
// not wait for a terminal that takes nothing now, or a Ctrl+Z would wait as
// long. Opened anew (a description of its own: the shell's stays as it is)
// at the first such write; the main flow's alone, as write_all is.
struct TerminalTwins {
  int handle[3] = {-2, -2, -2};  // by standard handle; -2: not tried, -1: none
};
TerminalTwins g_terminal_twins;

int nonblocking_twin(int handle) {
  if (handle < 1 || handle > 2) return -1;
  int& twin = g_terminal_twins.handle[handle];
  if (twin != -2) return twin;
  twin = -1;
  const std::string name = "/proc/self/fd/" + std::to_string(handle);
  const int opened = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return twin;
  struct stat mine, its;
  if (::isatty(opened) == 1 && ::fstat(opened, &mine) == 0 && ::fstat(handle, &its) == 0 &&
      mine.st_rdev == its.st_rdev) {
    twin = opened;
  } else {
    ::close(opened);
  }
  return twin;
}

// One write to a terminal with the job's stop held and the hold-back look
// asked once more inside: a Ctrl+Z that comes after this look waits for the
// write's end, so no piece goes out once the job is in the background (also
// under `stty tostop`). A terminal that is another job's now answers as an
// interrupted write: the loop's own look then ends the write, nothing lost.
// The write itself never waits (EAGAIN: the loop waits for the terminal,
// with the stop let in).
ssize_t write_past_job_control(const WriteWay& way, int handle, const char* bytes,
                               std::size_t length) {
  const int twin = nonblocking_twin(handle);
  JobStopHeld held;
  if (way.hold_back != nullptr && way.hold_back()) {
    errno = EINTR;
    return -1;
  }
  return way.call(twin >= 0 ? twin : handle, bytes, length);
}

}  // namespace

ssize_t system_write(int handle, const void* bytes, std::size_t length) {
  return ::write(handle, bytes, length);
}

void set_write_patience(WritePatience (*patience)()) { g_write_patience = patience; }

void write_within_a_moment(int handle, const char* bytes, std::size_t length) {
  for (int tries = 0; length > 0 && tries < 50; ++tries) {
    struct pollfd watched = {handle, POLLOUT, 0};
    if (::poll(&watched, 1, 10) != 1) continue;
    ssize_t done = ::write(handle, bytes, length);
    if (done <= 0) continue;
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
}

namespace {

// The one loop: `put(done, most)` writes at most `most` bytes from byte
// `done` of the `length` on and answers as write(2) does. A write cut short
// goes on, a signal that ends one is retried (for a handle that may wait
// the next wait tells), a write of no byte is a full disk.
template <typename Put>
WriteAnswer write_loop(int handle, std::size_t length, const WriteWay& way, Put put) {
  WriteAnswer answer;
  while (answer.done < length) {
    if (way.hold_back != nullptr && way.hold_back()) {
      answer.end = WriteEnd::HeldBack;
      return answer;
    }
    std::size_t piece = length - answer.done;
    if (piece > SSIZE_MAX) piece = SSIZE_MAX;
    if (way.may_wait || way.never_wait) {
      const WritePatience patience = patience_now();
      const bool stop = way.stops_at_interruption && patience == WritePatience::AtOnce;
      Wait waited = wait_writable(handle, way.never_wait || stop, patience);
      if (waited == Wait::Interrupted) continue;  // the run's patience decides
      if (waited == Wait::GiveUp) {
        answer.end = stop ? WriteEnd::Stopped : WriteEnd::GivenUp;
        return answer;
      }
      // After a ready answer a pipe, or a terminal that its flow control
      // does not hold, takes PIPE_BUF bytes without waiting.
      if (piece > PIPE_BUF) piece = PIPE_BUF;
    }
    ssize_t done = put(answer.done, piece);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && (way.may_wait || way.never_wait)) continue;  // the next wait tells
      answer.end = WriteEnd::Failed;
      answer.error = errno;
      return answer;
    }
    if (done == 0) {
      answer.end = WriteEnd::Failed;
      answer.error = ENOSPC;
      return answer;
    }
    answer.done += static_cast<std::size_t>(done);
  }
  return answer;
}

}  // namespace

WriteAnswer write_all(int handle, const char* bytes, std::size_t length, const WriteWay& way) {
  return write_loop(handle, length, way, [&](std::size_t done, std::size_t most) {
    return way.terminal ? write_past_job_control(way, handle, bytes + done, most)
                        : way.call(handle, bytes + done, most);
  });
}

WriteAnswer write_all_at(int handle, const struct iovec* pieces, std::size_t count,
                         std::uint64_t offset, WriteAtCall call) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length += pieces[i].iov_len;
  // The first piece not yet written whole, and how much of it went; moved on
  // as the loop's `done` grows.
  std::size_t first = 0, first_done = 0, passed = 0;
  return write_loop(handle, length, WriteWay{}, [&](std::size_t done, std::size_t most) {
    for (std::size_t left = done - passed; left > 0;) {
      const std::size_t rest = pieces[first].iov_len - first_done;
      if (left < rest) {
        first_done += left;
        break;
      }
      left -= rest;
      first_done = 0;
      ++first;
    }
    passed = done;
    while (first < count && pieces[first].iov_len == first_done) {
      first_done = 0;
      ++first;
    }
    struct iovec at[IOV_MAX];
    int in_call = 0;
    std::size_t taken = 0;
    for (std::size_t i = first; i < count && in_call < IOV_MAX && taken < most; ++i) {
      at[in_call] = pieces[i];
      if (i == first) {
        at[in_call].iov_base = static_cast<char*>(at[in_call].iov_base) + first_done;
        at[in_call].iov_len -= first_done;
      }
      if (at[in_call].iov_len > most - taken) at[in_call].iov_len = most - taken;
      taken += at[in_call].iov_len;
      ++in_call;
    }
    return call(handle, at, in_call, static_cast<off_t>(offset + done));
  });
}

}  // namespace talquin
