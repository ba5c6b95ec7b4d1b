#pragma once
// A word that threads wait on for a hand-off and are woken through: a count
// of changes and how many threads wait. The hand-off itself lives beside it
// in atomics of its own; the word only tells a waiter to look again, so a
// waiter always looks at the hand-off after a wake (a wake may come for
// another hand-off, or for none). A change that nobody waits for costs two
// atomic operations and no system call.
#include <atomic>
#include <cstdint>

namespace talquin {

class EventWord {
 public:
  EventWord() = default;
  EventWord(const EventWord&) = delete;
  EventWord& operator=(const EventWord&) = delete;

  // The count as it stands, taken before the waiter looks at its hand-off:
  // a change announced after the look then ends the wait.
  std::uint32_t seen() const { return count_.load(); }
  // After a hand-off is stored: the waiters look again.
  void announce();
  // Until a change is announced after `seen` was taken, a signal comes to
  // this thread, or `most_us` microseconds have passed (0: no limit); the
  // caller looks at its hand-off again whatever ended the wait.
  void wait(std::uint32_t seen, unsigned most_us = 0);

 private:
  // The address the system waits on: a 32-bit word, as the atomic is.
  std::uint32_t* address() { return reinterpret_cast<std::uint32_t*>(&count_); }

  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint32_t> waiters_{0};
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace talquin
