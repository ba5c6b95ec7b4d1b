#include "runend/finish_run.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "platform/break_signals.hpp"
#include "platform/job_stop.hpp"
#include "platform/keyboard.hpp"
#include "platform/screen.hpp"
#include "platform/stdout.hpp"
#include "platform/terminal.hpp"
#include "runend/message_numbers.hpp"
#include "runend/messages.hpp"
#include "runend/report_output.hpp"
#include "runend/run_requests.hpp"

namespace talquin {

namespace {

// How the run ends and what is done at its end; the main flow's alone.
struct RunEnd {
  std::uint16_t failure_number = 0;        // the report the run ends with; 0: none
  int interrupting_signal = 0;             // the signal that interrupted it; 0: none
  std::vector<RunAction> closing_actions;  // in order, before the exit prompt
  std::vector<RunAction> cleanup_actions;  // in reverse order, after it
};
RunEnd g_run_end;

void write_message(MessageNumber number) {
  std::string_view text = message_text(number);
  write_report_bytes(text.data(), text.size());
}

// A kill (SIGTERM) or a lost terminal (SIGHUP) is nobody at the keyboard;
// neither is a job that went on in the background.
bool terminated() { return termination_signal() != 0; }
bool nobody_at_the_keyboard() { return terminated() || !keyboard_in_front(); }

// Asked now and then while the exit prompt waits: a window that changed its
// size meanwhile is drawn anew, prompt and all.
bool prompt_given_up() {
  screen_follow_window();
  out_flush();
  return nobody_at_the_keyboard();
}

void exit_prompt() {
  write_report_bytes("\r\n", 2);
  write_message(prompt_message);
  out_flush();
  // Only keys typed once the prompt is out count, and the first of them
  // ends the wait at once: what was typed during the run and the report
  // goes, nothing after it.
  keyboard_discard();
  keyboard_wait_key(prompt_given_up);
  write_report_bytes("\r\n", 2);
  out_flush();
}

}  // namespace

std::uint16_t failure_number() { return g_run_end.failure_number; }

void set_failure(std::uint16_t number, int signal_number) {
  g_run_end.failure_number = number;
  g_run_end.interrupting_signal = signal_number;
}

void at_close(RunAction action) { g_run_end.closing_actions.push_back(action); }
void at_finish(RunAction action) { g_run_end.cleanup_actions.push_back(action); }
void at_close_first(RunAction action) {
  g_run_end.closing_actions.insert(g_run_end.closing_actions.begin(), action);
}

int exit_status_for(std::uint16_t number, int signal_number) {
  if (number == 0) return 0;
  if (number == stop_message) return 1;
  if (number == interruption_message) return 128 + signal_number;
  return 2;
}

void finish_run() {
  // A failure while closing starts a new finish_run of its own; this one
  // then never goes on, so the prompt comes once, after the last report.
  for (RunAction action : g_run_end.closing_actions) action();
  bool prompt = g_run_end.failure_number != 0 && g_run_end.failure_number < first_startup_message &&
                !input_redirected() && !output_redirected() && keyboard_available() &&
                !nobody_at_the_keyboard();
  if (prompt) exit_prompt();
  // Where no prompt follows, an open console line (the interruption's text)
  // ends before the terminal is given back, so the shell's words (a
  // "Terminated") begin a line of their own. A redirected output keeps the
  // text as the last thing written.
  if (!prompt && !output_redirected() && screen_column() > 1) write_report_bytes("\r\n", 2);
  out_flush();
  // From here on the terminal is given back, step by step: a Ctrl+Z now
  // waits for the end (the process then ends with it pending), so that no
  // stop leaves the shell a terminal half given back. The hints at the very
  // end are standard error's, as any program's message: from the background
  // under `stty tostop` they still wait for fg.
  JobStopHeld ending(JobStopHeld::StopAlone);
  for (auto it = g_run_end.cleanup_actions.rbegin(); it != g_run_end.cleanup_actions.rend(); ++it)
    (*it)();
  g_run_end.cleanup_actions.clear();
  out_flush();
  if (g_run_end.failure_number == interruption_message && g_run_end.interrupting_signal != 0) {
    // Ending by the signal itself tells a calling shell the truth, so a
    // script stops too; the status is 128 + the signal's number.
    // An end that was asked for is no crash: no core file (SIGQUIT, SIGXCPU).
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    raise_by_default(g_run_end.interrupting_signal);
  }
  _exit(exit_status_for(g_run_end.failure_number, g_run_end.interrupting_signal));
}

}  // namespace talquin
