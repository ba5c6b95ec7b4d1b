#include "runctl/end/step_check.hpp"

#include <time.h>

#include <string_view>

#include "platform/keyboard.hpp"
#include "platform/printer.hpp"
#include "platform/screen.hpp"
#include "platform/stdout.hpp"
#include "platform/write_all.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/keyboard_watch.hpp"
#include "runctl/end/message_numbers.hpp"
#include "runctl/end/messages.hpp"
#include "runctl/end/report_output.hpp"

namespace talquin {

RequestFlag g_requests_pending{0};
RequestFlag g_break_request{0};
RequestFlag g_pause_request{0};
RequestFlag g_echo_request{0};
RequestFlag g_resume_request{0};
std::atomic<bool> g_paused{false};
std::atomic<int> g_break_signal{0};
std::atomic<int> g_termination_signal{0};

namespace {

bool g_installed = false;
bool g_watch_started = false;
bool g_interrupting = false;

// A write that waits (standard output, a FIFO as a result file) gives up
// once an interruption is asked for or under way: a reader that takes
// nothing cannot hold the run.
bool run_gives_up() { return g_interrupting || g_break_request.load() != 0; }

[[noreturn]] void interrupt_run() {
  g_interrupting = true;
  keyboard_discard();
  set_failure(interruption_message, g_break_signal.load());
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
  g_installed = true;
  set_write_give_up(run_gives_up);
  // The first check starts the keyboard watch.
  g_requests_pending.store(1);
}

void take_requests() {
  if (!g_installed) return;
  if (!g_watch_started) {
    g_watch_started = true;
    start_keyboard_watch();
  }
  bool break_seen = false;
  for (;;) {
    g_requests_pending.store(0);
    if (g_resume_request.exchange(0)) {
      resume_terminal();
      continue;
    }
    if (g_echo_request.exchange(0)) {
      out_flush();  // what the screen shows so far, before the echo changes
      set_printer_echo(!printer_echo_on());
      continue;
    }
    if (g_pause_request.exchange(0)) {
      g_paused.store(!g_paused.load());
      if (g_paused.load()) out_flush();  // nothing waits behind a pause
      continue;
    }
    if (g_break_request.exchange(0)) {
      break_seen = true;
      g_paused.store(false);
      break;
    }
    if (!g_paused.load()) break;
    wait_a_moment();  // g_paused: the run waits here until a key ends it
  }
  if (break_seen) interrupt_run();
}

}  // namespace talquin
