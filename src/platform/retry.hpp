#pragma once
// The one retry of the tool: a system call that a signal ended before it did
// anything (EINTR) is made again. Only for calls that answer at once or that
// must not be left half done (an open, a cut of a file); a call that may wait
// for somebody gives way to an interruption instead (write_all, the waits
// before a read), and a close is never made twice.
#include <cerrno>

namespace talquin {

// `call()` returns a negative number on failure, with errno set.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace talquin
