#pragma once
// The request flags: the only state that the signal handlers and the
// keyboard thread touch, so the only globals of the run (lock-free atomics).
// A handler or the watcher sets a flag and then g_requests_pending;
// step_check takes them on the main thread.
#include <atomic>
#include <cstdint>

namespace talquin {

using RequestFlag = std::atomic<std::uint8_t>;

extern RequestFlag g_requests_pending;
extern RequestFlag g_break_request;   // Ctrl+C and the other interrupting signals
extern RequestFlag g_pause_request;   // Ctrl+S, and the keys that end a pause
extern RequestFlag g_echo_request;    // Ctrl+P
extern RequestFlag g_resume_request;  // the job goes on after Ctrl+Z
extern std::atomic<bool> g_paused;    // switched by step_check only
extern std::atomic<int> g_break_signal;
extern std::atomic<int> g_termination_signal;  // an interrupting signal other than SIGINT came

inline void raise_request(RequestFlag& flag) {
  flag.store(1);
  g_requests_pending.store(1);
}

}  // namespace talquin
