#pragma once
// A 32-bit word that threads wait on and wake each other through (a Linux
// futex). A wake makes a system call only when some thread sleeps on the
// word, so handing work on between busy threads costs one atomic add.
#include <atomic>
#include <cstdint>

namespace talquin {

struct WaitWord {
  std::atomic<std::uint32_t> value{0};
  std::atomic<std::uint32_t> sleepers{0};
};

// Sleeps while the word still holds `seen`, at most `limit_ms` milliseconds
// (a signal or a wake ends the sleep earlier). The caller looks again.
void wait_word(WaitWord& word, std::uint32_t seen, int limit_ms);
// Adds one to the word and wakes every sleeper.
void bump_word(WaitWord& word);

// The processors this process may run on (at least 1).
unsigned usable_cores();

}  // namespace talquin
