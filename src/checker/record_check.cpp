#include "checker/record_check.hpp"

#include "checker/fields.hpp"
#include "checker/parallel_records.hpp"
#include "checker/progress.hpp"
#include "checker/table_files.hpp"
#include "checker/table_hints.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/step_check.hpp"
#include "textio/console.hpp"
#include "textio/number_text.hpp"
#include "textio/time_stamp.hpp"

namespace talquin {
namespace {

void print_total(TextView first, Count count) {
  step_check();
  print_text(first, ItemEnding::StayOnLine);
  print_number(count, ItemEnding::StayOnLine);
  print_text("lines.", ItemEnding::EndLine);
}

}  // namespace

void check_records(const CheckRule& rule, const TableSurvey& survey, Count column_index) {
  const Text quote(1, quote_character);
  const Text quoted_name = join_text(join_text(quote, rule.column_name), quote);
  step_check();
  write_line(log_channel, join_text(join_text("Searching for column ", quoted_name), "."));
  step_check();
  write_line(log_channel, "");

  Count bad_count = 0;
  const Count record_count = survey.line_count - 1;
  // Each call that can fail is named once, so that the threads' way of
  // sorting reports a failure at the same place as this loop.
  const RecordSites sites{
      CallSite::current(),  // the failing line in the log
      CallSite::current(),  // the empty line after it
      CallSite::current(),  // the failing line in the rejected file
      CallSite::current(),  // a passing line in the kept file
  };
  Count first_record = 1;
  check_plain_records(rule, survey, column_index, quoted_name, sites, first_record, bad_count);
  for (Count record_number = first_record; record_number <= record_count; ++record_number) {
    // A check before the reading and one after it: the reading may wait
    // (a pipe), and a pause or the printer echo asked for meanwhile must
    // take effect before this record is printed. The rest of a record's
    // steps run in a moment.
    step_check();
    TextView record_line = read_line_view(input_channel);
    step_check();
    TextView field = clean_field(record_field(record_line, column_index));
    if (record_fails(field, rule)) {
      print_text("Line", ItemEnding::StayOnLine);
      print_number(record_number, ItemEnding::StayOnLine);
      print_text("doesn't contains the correct value ", ItemEnding::StayOnLine);
      print_text(quoted_name, ItemEnding::EndLine);
      write_line(log_channel, record_line, sites.log_line);
      write_line(log_channel, "", sites.log_gap);
      bad_count += 1;
      write_line(rejected_channel, record_line, sites.rejected);
    } else {
      write_line(kept_channel, record_line, sites.kept);
    }
  }
  end_pass();

  step_check();
  write_line(log_channel, "");
  step_check();
  Text date = date_text();
  Text time = time_text();
  write_line(log_channel, join_text(join_text(date, " "), time));
  note_record_totals(record_count, bad_count);
  print_total("Read:", record_count);
  print_total("Not found:", bad_count);
  step_check();
  close_all_channels();
  finish_run();
}

}  // namespace talquin
