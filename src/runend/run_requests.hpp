#pragma once
// The requests that reach the run from outside its main flow: the signal
// handlers (keyboard_watch.cpp) and the keyboard thread raise a request;
// step_check takes them on the main flow; the pass threads only look
// whether one waits. Every function here is async-signal-safe: the record
// behind them holds lock-free atomics only.
namespace talquin {

enum class Request {
  BreakRun,      // Ctrl+C and the other interrupting signals
  Pause,         // Ctrl+S, and the keys that end a pause
  Echo,          // Ctrl+P
  JobContinued,  // the job goes on after Ctrl+Z (SIGCONT)
};

// Raises one request: step_check's next look takes it.
void raise_request(Request request);
// An interrupting signal: the signal kept for the run's end (an
// interrupting signal other than SIGINT is nobody at the keyboard), then
// the break raised.
void raise_break(int signal_number);

// One relaxed load: some request waits (or the first check is yet to run).
bool request_pending();
// The main flow, at step_check's look: the pending mark cleared before the
// requests are taken, so that one raised meanwhile is seen at the next look.
void clear_pending();
// Makes the next step_check look, with no request raised.
void mark_pending();
// Takes one request: true when it was raised since it was last taken.
bool take_request(Request request);
// A break is raised and not yet taken.
bool break_raised();

// The pause, switched by step_check only.
bool run_paused();
void set_run_paused(bool paused);

// The interrupting signal that came last (0: none), and the last one other
// than SIGINT (0: none).
int break_signal();
int termination_signal();

}  // namespace talquin
