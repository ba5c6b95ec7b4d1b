#pragma once
// The job's stop held across a look at the terminal and the call that acts
// on its answer (a write, a change of the modes, a flush of the keys).
//
// The stop's handler (SIGTSTP, on the main thread) is the one way the job
// leaves the front: Ctrl+Z, then bg. Held, a Ctrl+Z that comes after the look
// waits for the call's end, so the call never acts from the background.
// SIGTTOU is held too: a shell that takes the terminal as soon as another
// process of the job stops does not stop this one in the middle of the call.
#include <pthread.h>
#include <signal.h>

namespace talquin {

class JobStopHeld {
 public:
  // StopAlone leaves SIGTTOU as it is: a write from the background under
  // `stty tostop` then still stops the job until fg, as any program's does.
  enum Kind { WithTerminalOutput, StopAlone };
  explicit JobStopHeld(Kind kind = WithTerminalOutput) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTSTP);
    if (kind == WithTerminalOutput) sigaddset(&held, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~JobStopHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  JobStopHeld(const JobStopHeld&) = delete;
  JobStopHeld& operator=(const JobStopHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace talquin
