#include "checker/record_check.hpp"

#include "checker/failing_line.hpp"
#include "checker/fields.hpp"
#include "checker/line_marks.hpp"
#include "checker/progress.hpp"
#include "checker/record_sort.hpp"
#include "checker/record_threads.hpp"
#include "checker/stretch_pass.hpp"
#include "checker/table_files.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"

namespace talquin {
namespace {

// sort_record's sink for one writer: the console and the channels.
struct ChannelSink {
  FailingLinePrinter& failing_line;
  Count& bad_count;

  void console_failing(Count record_number) {
    FileSizes before;
    for (std::size_t i = 0; i < record_files; ++i) {
      before.bytes[i] = channel_length(record_file_channels[i]);
    }
    failing_line.print(record_number, before);
    bad_count += 1;
  }
  void line(ChannelNumber channel, TextView text, CallSite site) {
    write_line(channel, text, site);
  }
};

// The line reader's record: read from channel #1 and sorted into the
// channels.
void sort_next_record(ChannelSink& sink, const RecordRule& rule, const RecordSites& sites,
                      const TableSurvey& survey, Count record_number) {
  // A check before the reading and one after it: the reading may wait (a
  // pipe), and a pause or the printer echo asked for meanwhile must take
  // effect before this record is printed. The rest of a record's steps run
  // in a moment.
  step_check();
  TextView record_line = read_line_view(input_channel, sites.read);
  step_check();
  // A line that a shorter table's end cuts is no record: it was longer when
  // the survey counted it.
  std::uint64_t ended_at = 0;
  if (survey.sized && line_ended_by_file_at(input_channel, ended_at) && ended_at < survey.size) {
    report_failure(past_end, sites.read);
  }
  sort_record(sink, rule, sites, record_number, record_line);
}

}  // namespace

RecordTotals check_records(const CheckRule& rule, const TableSurvey& survey, Count column_index,
                           const PassOptions& options) {
  const Text quote(1, quote_character);
  const Text quoted_name = join_text(join_text(quote, rule.column_name), quote);
  step_check();
  write_line(log_channel, join_text(join_text("Searching for column ", quoted_name), "."));
  step_check();
  write_line(log_channel, "");

  FailingLinePrinter failing_line(quoted_name);
  watch_failing_lines();
  const RecordPass pass{options,
                        RecordRule{&rule, column_index},
                        RecordSites{
                            CallSite::current(),  // a record line read
                            CallSite::current(),  // the failing line in the log
                            CallSite::current(),  // the empty line after it
                            CallSite::current(),  // the failing line in the rejected file
                            CallSite::current(),  // a passing line in the kept file
                        },
                        failing_line,
                        survey,
                        survey.line_count - 1};
  RecordsSoFar so_far;
  sort_on_threads(pass, so_far);
  end_pass_threads();  // no pass after this one takes them
  ChannelSink sink{failing_line, so_far.failing};
  for (; so_far.next <= pass.record_count; ++so_far.next) {
    sort_next_record(sink, pass.rule, pass.sites, survey, so_far.next);
  }
  end_pass();
  return RecordTotals{pass.record_count, so_far.failing};
}

}  // namespace talquin
