#include "platform/wait_word.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <thread>

namespace talquin {
namespace {

long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value,
           const struct timespec* limit) {
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, limit,
                   nullptr, 0);
}

}  // namespace

void wait_word(WaitWord& word, std::uint32_t seen, int limit_ms) {
  word.sleepers.fetch_add(1);
  // The kernel compares the word with `seen` itself, so a bump between the
  // caller's look and this call is never slept through.
  struct timespec limit = {limit_ms / 1000, static_cast<long>(limit_ms % 1000) * 1000000L};
  if (word.value.load() == seen) futex(word.value, FUTEX_WAIT_PRIVATE, seen, &limit);
  word.sleepers.fetch_sub(1);
}

void bump_word(WaitWord& word) {
  word.value.fetch_add(1);
  if (word.sleepers.load() != 0) futex(word.value, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace talquin
