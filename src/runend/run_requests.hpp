#pragma once
// The requests that reach the run from outside its main flow: the signal
// handlers (keyboard_watch.cpp) and the keyboard thread set a request and
// then `pending`; step_check takes them on the main flow. Every member is a
// lock-free atomic, so that a handler may touch it.
#include <atomic>
#include <cstdint>

namespace talquin {

using RequestFlag = std::atomic<std::uint8_t>;
static_assert(RequestFlag::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

struct RunRequests {
  RequestFlag pending{0};           // one of the requests below is set
  RequestFlag break_run{0};         // Ctrl+C and the other interrupting signals
  RequestFlag pause{0};             // Ctrl+S, and the keys that end a pause
  RequestFlag echo{0};              // Ctrl+P
  RequestFlag job_continued{0};     // the job goes on after Ctrl+Z (SIGCONT)
  std::atomic<bool> paused{false};  // switched by step_check only
  std::atomic<int> break_signal{0};
  std::atomic<int> termination_signal{0};  // an interrupting signal other than SIGINT came
};
// The run's requests. Written by the handlers and the keyboard thread; the
// worker threads read `pending` and `paused` to give way.
extern RunRequests g_requests;

inline void raise_request(RequestFlag& flag) {
  flag.store(1);
  g_requests.pending.store(1);
}

}  // namespace talquin
