#include "startup/startup.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "checker/progress.hpp"
#include "checker/run_checker.hpp"
#include "checker/table_hints.hpp"
#include "platform/files.hpp"
#include "platform/printer.hpp"
#include "platform/screen.hpp"
#include "platform/stderr.hpp"
#include "platform/stdout.hpp"
#include "platform/terminal.hpp"
#include "platform/write_all.hpp"
#include "runend/finish_run.hpp"
#include "runend/keyboard_watch.hpp"
#include "runend/report_output.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"
#include "startup/help_version.hpp"
#include "textio/channels.hpp"
#include "textio/command_text.hpp"
#include "textio/console.hpp"

extern char** environ;

namespace talquin {
namespace {

void close_printer() { printer_close(); }

// The last words of every run, on standard error: the progress line goes,
// then the hints follow everything else the run wrote (this action is
// registered first, so it runs after the screen is given back).
void end_notes() {
  end_progress();
  out_flush();
  write_table_hints();
}

// --help and --version are answered like any Linux tool answers them, as
// plain lines on standard output; nothing else of the run happens. An
// answer that cannot be written (a full disk, a reader gone) is a failure
// of its own, said on standard error.
void answer_info_request(TextView command_tail) {
  std::string_view answer = info_answer(command_tail);
  if (answer.empty()) return;
  WriteAnswer written = write_all(STDOUT_FILENO, answer.data(), answer.size());
  if (written.end == WriteEnd::Done) _exit(0);
  std::string message = "talquin: write error: ";
  message += std::strerror(written.error);
  message += "\n";
  error_write(message);
  _exit(2);
}

}  // namespace

const char* no87_text(char** environment) {
  for (char** entry = environment; entry && *entry; ++entry) {
    if (std::strncmp(*entry, "NO87=", 5) != 0) continue;
    const char* rest = *entry + 5;
    while (*rest == ' ') ++rest;
    return rest;
  }
  return "";
}

void start_up(int argc, char** argv, const RunOptions& options) {
  // Before anything is opened: a result file must never become standard
  // output because the caller closed it.
  take_standard_handles();
  if (options.file_calls) set_file_calls(*options.file_calls);
  set_hints_written(options.hints);
  // A failing device is a report, never a crash: a closed pipe or a file
  // size limit makes the write fail instead of killing the process (also
  // the write of --help).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  const Text tail = command_tail(argc, argv);
  answer_info_request(tail);
  learn_redirection();
  at_finish(end_notes);
  const bool progress_line = output_redirected() && is_terminal(STDERR_FILENO);
  allow_progress(progress_line);
  learn_screen();
  if (!output_redirected()) {
    // The screen follows the window's size from its next item on.
    watch_window_size();
    screen_begin();
    at_finish(screen_end);
  }
  at_finish(close_printer);

  // The computing is the same either way; the text is still shown.
  const char* no87 = no87_text(environ);
  if (*no87) {
    write_report_bytes(no87, std::strlen(no87));
    write_report_bytes("\r\n", 2);
  }

  install_break_handling(progress_line);
  setup_channel_table(options.read_block);
  install_step_check();
  run_checker(tail, options.passes);
}

}  // namespace talquin
