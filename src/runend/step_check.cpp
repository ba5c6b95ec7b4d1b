#include "runend/step_check.hpp"

#include <time.h>

#include <string_view>

#include "platform/keyboard.hpp"
#include "platform/printer.hpp"
#include "platform/screen.hpp"
#include "platform/stdout.hpp"
#include "platform/write_all.hpp"
#include "runend/finish_run.hpp"
#include "runend/keyboard_watch.hpp"
#include "runend/message_numbers.hpp"
#include "runend/messages.hpp"
#include "runend/report_output.hpp"

namespace talquin {

namespace {

// Where the taking of requests stands; the main flow's alone.
struct StepCheck {
  bool installed = false;      // install_step_check has run
  bool watch_started = false;  // the keyboard watch runs
  bool interrupting = false;   // the interruption is under way
  bool reporting = false;      // its report is being written
};
StepCheck g_step_check;

// A write that waits (standard output, a FIFO as a result file) does not
// wait for a reader once an interruption is asked for: the console's text
// goes only as far as a pipe takes it at once, and the report, and what
// follows it, only while the reader takes bytes. A reader that takes
// nothing, or takes slowly, cannot hold the run.
WritePatience run_write_patience() {
  if (g_step_check.reporting) return WritePatience::Moment;
  if (g_step_check.interrupting || break_raised()) return WritePatience::AtOnce;
  return WritePatience::Wait;
}

[[noreturn]] void interrupt_run() {
  g_step_check.interrupting = true;
  keyboard_discard();
  set_failure(interruption_message, break_signal());
  // What the console has gathered goes as far as it is taken at once; the
  // record pass cuts its files back to the failing lines that went out.
  out_report_begins();
  g_step_check.reporting = true;
  std::string_view text = message_text(interruption_message);
  write_report_bytes(text.data(), text.size());
  out_flush();
  finish_run();
}

void wait_a_moment() {
  struct timespec moment = {0, 20 * 1000 * 1000};
  nanosleep(&moment, nullptr);
}

}  // namespace

void install_step_check() {
  g_step_check.installed = true;
  set_write_patience(run_write_patience);
  // The first check starts the keyboard watch.
  mark_pending();
}

void take_requests() {
  if (!g_step_check.installed) return;
  if (!g_step_check.watch_started) {
    g_step_check.watch_started = true;
    start_keyboard_watch();
  }
  bool break_seen = false;
  for (;;) {
    clear_pending();
    if (take_request(Request::JobContinued)) {
      show_again_after_stop();
      continue;
    }
    if (take_request(Request::Echo)) {
      out_flush();  // what the screen shows so far, before the echo changes
      set_printer_echo(!printer_echo_on());
      continue;
    }
    if (take_request(Request::Pause)) {
      set_run_paused(!run_paused());
      if (run_paused()) out_flush();  // nothing waits behind a pause
      continue;
    }
    if (take_request(Request::BreakRun)) {
      break_seen = true;
      set_run_paused(false);
      break;
    }
    if (!run_paused()) break;
    wait_a_moment();  // paused: the run waits here until a key ends it
  }
  if (break_seen) interrupt_run();
}

}  // namespace talquin
