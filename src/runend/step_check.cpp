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
  if (g_step_check.interrupting || g_requests.break_run.load() != 0) return WritePatience::AtOnce;
  return WritePatience::Wait;
}

[[noreturn]] void interrupt_run() {
  g_step_check.interrupting = true;
  keyboard_discard();
  set_failure(interruption_message, g_requests.break_signal.load());
  // What the console has gathered goes as far as it is taken at once; the
  // record pass cuts its files back to the failing lines that went out.
  out_flush();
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
  g_requests.pending.store(1);
}

void take_requests() {
  if (!g_step_check.installed) return;
  if (!g_step_check.watch_started) {
    g_step_check.watch_started = true;
    start_keyboard_watch();
  }
  bool break_seen = false;
  for (;;) {
    g_requests.pending.store(0);
    if (g_requests.job_continued.exchange(0)) {
      show_again_after_stop();
      continue;
    }
    if (g_requests.echo.exchange(0)) {
      out_flush();  // what the screen shows so far, before the echo changes
      set_printer_echo(!printer_echo_on());
      continue;
    }
    if (g_requests.pause.exchange(0)) {
      g_requests.paused.store(!g_requests.paused.load());
      if (g_requests.paused.load()) out_flush();  // nothing waits behind a pause
      continue;
    }
    if (g_requests.break_run.exchange(0)) {
      break_seen = true;
      g_requests.paused.store(false);
      break;
    }
    if (!g_requests.paused.load()) break;
    wait_a_moment();  // g_requests.paused: the run waits here until a key ends it
  }
  if (break_seen) interrupt_run();
}

}  // namespace talquin
