#include "platform/event_word.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace talquin {

// Both sides order their store before their load (sequentially consistent):
// the announcer bumps the count, then looks for waiters; a waiter counts
// itself in, then the system compares the count with `seen`. So either the
// announcer sees the waiter and wakes it, or the system sees the new count
// and does not let the waiter sleep.
void EventWord::announce() {
  count_.fetch_add(1);
  if (waiters_.load() != 0) {
    ::syscall(SYS_futex, address(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
}

void EventWord::wait(std::uint32_t seen, unsigned most_us) {
  struct timespec most = {static_cast<time_t>(most_us / 1000000),
                          static_cast<long>(most_us % 1000000) * 1000L};
  waiters_.fetch_add(1);
  // EAGAIN (the count changed already), EINTR and ETIMEDOUT all end the
  // wait alike.
  ::syscall(SYS_futex, address(), FUTEX_WAIT_PRIVATE, seen, most_us != 0 ? &most : nullptr, nullptr,
            0);
  waiters_.fetch_sub(1);
}

}  // namespace talquin
