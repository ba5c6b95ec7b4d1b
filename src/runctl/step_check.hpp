#pragma once
// The per-step hook of the table checker and the requests it takes. With
// nothing pending a check costs one relaxed load; the keyboard watch and the
// signal handlers set a request flag and then `requests_pending`.
#include <atomic>
#include <cstdint>

namespace talquin {

using RequestFlag = std::atomic<std::uint8_t>;

extern RequestFlag requests_pending;
extern RequestFlag break_request;  // Ctrl+C and the other interrupting signals
extern RequestFlag pause_request;  // Ctrl+S, and the keys that end a pause
extern RequestFlag echo_request;   // Ctrl+P
extern RequestFlag resume_request; // the job goes on after Ctrl+Z
extern std::atomic<bool> paused;   // switched by step_check only
extern std::atomic<int> break_signal;
extern std::atomic<int> termination_signal;  // an interrupting signal other than SIGINT came

void take_requests();

inline void step_check() {
  if (requests_pending.load(std::memory_order_relaxed) != 0) take_requests();
}

inline void raise_request(RequestFlag& flag) {
  flag.store(1);
  requests_pending.store(1);
}

// From now on step_check takes the requests; its first run starts the
// keyboard watch.
void install_step_check();

}  // namespace talquin
