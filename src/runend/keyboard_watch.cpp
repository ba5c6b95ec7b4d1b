#include "runend/keyboard_watch.hpp"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "platform/break_signals.hpp"
#include "platform/keyboard.hpp"
#include "platform/progress_line.hpp"
#include "platform/screen.hpp"
#include "platform/terminal.hpp"
#include "runend/finish_run.hpp"
#include "runend/run_requests.hpp"

namespace talquin {
namespace {

constexpr unsigned char ctrl_p = 0x10;
constexpr unsigned char ctrl_s = 0x13;

// The handlers below do only what a signal handler may: stores to lock-free
// atomics, write(2), tcsetattr, sigaction and raise; each keeps errno as the
// interrupted code had it.

void on_break_signal(int signal_number) {
  int saved_errno = errno;
  // Ctrl+C during a pause ends the pause and the run goes on.
  if (signal_number == SIGINT && run_paused()) {
    raise_request(Request::Pause);
  } else {
    // Anything but Ctrl+C is nobody at the keyboard: no exit prompt.
    raise_break(signal_number);
  }
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // The job's handlers give the terminal back or take it again; the shell
  // may take the terminal meanwhile (it has seen another process of the job
  // stop), and SIGTTOU must not then stop the job in the middle of it.
  if (signal_number == SIGTSTP || signal_number == SIGCONT) sigaddset(&action.sa_mask, SIGTTOU);
  action.sa_flags = 0;  // no SA_RESTART: a call that waits must give way
  sigaction(signal_number, &action, nullptr);
}

void on_job_continue(int);

void take_terminal_again() {
  // The keyboard's modes at once, even while a read waits; the screen's
  // state follows at the next step.
  keyboard_take_again();
  raise_request(Request::JobContinued);
}

void on_job_stop(int) {
  int saved_errno = errno;
  // Give the terminal back while the job is stopped, if the run holds it
  // (not after a stop in the background, where it was given back already);
  // nothing gathered is flushed here (the checker may be gathering at this
  // moment).
  keyboard_give_back();
  if (!output_redirected()) screen_give_back_now();
  raise_by_default(SIGTSTP);
  // Here the job goes on: continued (on_job_continue has run already), or
  // never stopped at all, as in an orphaned process group, where the
  // system drops the stop; either way the terminal is taken again.
  install(SIGTSTP, on_job_stop);
  take_terminal_again();
  errno = saved_errno;
}

void on_job_continue(int) {
  int saved_errno = errno;
  install(SIGTSTP, on_job_stop);
  take_terminal_again();
  errno = saved_errno;
}

// With standard output redirected the run's only mark on the terminal is
// the progress line on standard error: it goes before the job stops, so
// that the shell's "Stopped" line stands alone, and comes back when the job
// goes on in front (step_check takes the request that the job continued).
void on_progress_stop(int) {
  int saved_errno = errno;
  progress_blank_now();
  raise_by_default(SIGTSTP);
  install(SIGTSTP, on_progress_stop);
  raise_request(Request::JobContinued);
  errno = saved_errno;
}

void on_progress_continue(int) {
  int saved_errno = errno;
  install(SIGTSTP, on_progress_stop);
  raise_request(Request::JobContinued);
  errno = saved_errno;
}

void give_back_signals() {
  for_each_break_signal([](int signal_number) { signal(signal_number, SIG_DFL); });
  for (int signal_number : {SIGTSTP, SIGCONT}) signal(signal_number, SIG_DFL);
}

// An unforeseen end (an exception nobody catches) still gives the terminal
// back before the process aborts.
[[noreturn]] void on_terminate() {
  keyboard_give_back();
  if (!output_redirected()) screen_give_back_now();
  std::abort();
}

bool on_key(unsigned char byte) {
  bool now_paused = run_paused();
  if (byte == ctrl_s) {
    if (!now_paused) raise_request(Request::Pause);
    return false;
  }
  if (byte == ctrl_p) {
    raise_request(Request::Echo);
    if (now_paused) raise_request(Request::Pause);
    return false;
  }
  if (now_paused) {
    raise_request(Request::Pause);  // any other key ends the pause
    return false;
  }
  return true;
}

void stop_keyboard_watch() { keyboard_close(); }

void on_front_again() { raise_request(Request::JobContinued); }

}  // namespace

void install_break_handling(bool progress_line) {
  for_each_break_signal([](int signal_number) { install(signal_number, on_break_signal); });
  std::set_terminate(on_terminate);
  // Reports, the pause and the printer echo concern the screen: with
  // standard output elsewhere (a file, a pager) the keys stay with the
  // terminal and whoever reads it; Ctrl+C still comes as its signal.
  if (!output_redirected()) {
    keyboard_open();
    install(SIGTSTP, on_job_stop);
    install(SIGCONT, on_job_continue);
  } else if (progress_line) {
    install(SIGTSTP, on_progress_stop);
    install(SIGCONT, on_progress_continue);
  }
  at_finish(give_back_signals);
}

void start_keyboard_watch() {
  if (!keyboard_available()) return;
  if (keyboard_start_watch(on_key, on_front_again)) at_finish(stop_keyboard_watch);
}

void show_again_after_stop() {
  if (output_redirected()) {
    progress_show_again();
  } else if (keyboard_in_front()) {
    screen_begin();
  }
}

}  // namespace talquin
