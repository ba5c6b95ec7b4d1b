#include "checker/line_marks.hpp"

#include <deque>

#include "checker/stretch_pass.hpp"
#include "platform/stdout.hpp"
#include "runend/finish_run.hpp"
#include "runend/message_numbers.hpp"

namespace talquin {
namespace {

struct LineMark {
  std::uint64_t line_end;  // where the line ends in the console's stream of text
  FileSizes before;
};

// The marks of the lines that are not out yet, in the order of their
// records, and whether the closing action is registered; the main flow's
// alone. A line is out once the console's stream is out past its end; the
// marks before that are forgotten as new ones come, so there are never more
// than the console holds back (its gathering and the write under way).
struct LineMarks {
  std::deque<LineMark> waiting;
  bool watched = false;
};
LineMarks g_line_marks;

void forget_lines_out() {
  const std::uint64_t gone = out_gone();
  std::deque<LineMark>& waiting = g_line_marks.waiting;
  while (!waiting.empty() && waiting.front().line_end <= gone) waiting.pop_front();
}

// The closing action: the threads of the pass have stopped and handed the
// files back first; then, after an interruption, each file is cut back to
// the first failing record whose line is not out.
void cut_files_to_console() {
  stop_pass_on_threads();
  if (failure_number() != interruption_message) return;
  forget_lines_out();
  if (g_line_marks.waiting.empty()) return;
  const FileSizes& before = g_line_marks.waiting.front().before;
  for (std::size_t i = 0; i < record_files; ++i) {
    cut_channel_to(record_file_channels[i], before.bytes[i]);
  }
}

}  // namespace

void watch_failing_lines() {
  if (g_line_marks.watched) return;
  g_line_marks.watched = true;
  // Before the channels close, and before the threads' own closing action
  // (it stops them first itself).
  at_close_first(cut_files_to_console);
}

void mark_failing_line(const FileSizes& before) {
  forget_lines_out();
  // Once the console has left text unsent, the first line that is not out
  // decides the cut: the lines after it change nothing.
  if (!g_line_marks.waiting.empty() && !out_unbroken()) return;
  g_line_marks.waiting.push_back(LineMark{out_position(), before});
}

}  // namespace talquin
