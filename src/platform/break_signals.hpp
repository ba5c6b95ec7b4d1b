#pragma once
// The signals that end a run between two lines: every signal whose default
// action ends the process and that a program may catch, except SIGPIPE and
// SIGXFSZ (ignored: a failing write is a report) and the signals of a
// program fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT),
// after which nothing can go on.
#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace talquin {

// Calls `call(signal_number)` for each of them.
template <typename Call>
void for_each_break_signal(Call call) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                            SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    call(signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    call(signal_number);
}

// Adds them to `set`, for a wait that lets them in only while it waits.
inline void add_break_signals(sigset_t& set) {
  for_each_break_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
}

// Holds the interrupting signals (and SIGCONT) back while it lives, for a
// wait that lets them in only during the wait itself (ppoll with `waiting`),
// so that one that comes just before the wait is not lost.
class BreakSignalsHeld {
 public:
  BreakSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    add_break_signals(held);
    sigaddset(&held, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &held, &waiting_);
  }
  ~BreakSignalsHeld() { pthread_sigmask(SIG_SETMASK, &waiting_, nullptr); }
  BreakSignalsHeld(const BreakSignalsHeld&) = delete;
  BreakSignalsHeld& operator=(const BreakSignalsHeld&) = delete;
  // The mask of the wait: the one from before.
  const sigset_t* waiting() const { return &waiting_; }

 private:
  sigset_t waiting_;
};

// The one re-raise of the tool: the signal's default action (an end by the
// signal, or the job's stop for SIGTSTP), with the signal let through at
// once. Async-signal-safe: sigaction, sigprocmask and raise only.
inline void raise_by_default(int signal_number) {
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  sigaction(signal_number, &by_default, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

}  // namespace talquin
