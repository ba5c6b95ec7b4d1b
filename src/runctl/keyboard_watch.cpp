#include "runctl/keyboard_watch.hpp"

#include <signal.h>

#include "platform/keyboard.hpp"
#include "platform/screen.hpp"
#include "runctl/finish_run.hpp"
#include "runctl/step_check.hpp"

namespace talquin {
namespace {

constexpr unsigned char ctrl_p = 0x10;
constexpr unsigned char ctrl_s = 0x13;

void on_break_signal(int signal_number) {
  // Ctrl+C during a pause ends the pause and the run goes on.
  if (signal_number == SIGINT && paused.load()) {
    raise_request(pause_request);
    return;
  }
  if (signal_number != SIGINT) termination_signal.store(signal_number);
  break_signal.store(signal_number);
  raise_request(break_request);
}

void on_job_stop(int) {
  // Give the terminal back while the job is stopped; SIGCONT sets it up again.
  keyboard_suspend();
  if (!output_redirected) screen_end();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must give way
  sigaction(signal_number, &action, nullptr);
}

void on_job_continue(int) {
  install(SIGTSTP, on_job_stop);
  // The keyboard's modes at once, even while a read waits; the screen's
  // state follows at the next step.
  keyboard_resume();
  raise_request(resume_request);
}

void give_back_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT}) {
    signal(signal_number, SIG_DFL);
  }
}

bool on_key(unsigned char byte) {
  bool now_paused = paused.load();
  if (byte == ctrl_s) {
    if (!now_paused) raise_request(pause_request);
    return false;
  }
  if (byte == ctrl_p) {
    raise_request(echo_request);
    if (now_paused) raise_request(pause_request);
    return false;
  }
  if (now_paused) {
    raise_request(pause_request);  // any other key ends the pause
    return false;
  }
  return true;
}

void stop_keyboard_watch() { keyboard_close(); }

}  // namespace

void install_break_handling() {
  install(SIGINT, on_break_signal);
  install(SIGTERM, on_break_signal);
  install(SIGHUP, on_break_signal);
  keyboard_open();
  if (!output_redirected || keyboard_available()) {
    install(SIGTSTP, on_job_stop);
    install(SIGCONT, on_job_continue);
  }
  at_finish(give_back_signals);
}

void start_keyboard_watch() {
  if (!keyboard_available()) return;
  keyboard_start_watch(on_key);
  at_finish(stop_keyboard_watch);
}

void resume_terminal() {
  if (!output_redirected) screen_begin();
}

}  // namespace talquin
