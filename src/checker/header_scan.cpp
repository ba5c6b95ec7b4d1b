/*
 * Opens the table and the result files, copies the header line to the kept file and to a header
 * file of its own, and finds the column that the rule tests. The header file is closed at once,
 * while this function leaves the table and the other three open. A missing column calls for a stop
 * unless the rule is quiet.
 */
#include "checker/header_scan.hpp"

#include "checker/fields.hpp"
#include "checker/progress.hpp"
#include "checker/table_files.hpp"
#include "checker/table_hints.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"
#include "textio/console.hpp"
#include "textio/number_text.hpp"

namespace talquin {

Count scan_header(const CheckRule& rule) {
  step_check();
  open_channel(input_channel, input_name, ChannelMode::Reading);
  set_block_watch(input_channel, progress_block);
  step_check();
  open_channel(log_channel, log_name, ChannelMode::Writing);
  step_check();
  open_channel(kept_channel, kept_name, ChannelMode::Writing);
  step_check();
  open_channel(rejected_channel, rejected_name, ChannelMode::Writing);
  note_results_opened();
  step_check();
  Text header_line = read_line(input_channel);
  step_check();
  write_line(kept_channel, header_line);
  step_check();
  open_channel(header_channel, header_name, ChannelMode::Writing);
  step_check();
  write_line(header_channel, header_line);
  step_check();
  close_channel(header_channel);

  step_check();
  ColumnLookup lookup = find_column(header_line, rule.column_name);
  note_header(header_line, lookup.found);
  step_check();
  if (lookup.found) {
    print_text("Sorting by column", ItemEnding::StayOnLine);
    print_number(lookup.index, ItemEnding::EndLine);
  } else {
    print_text(join_text(join_text("Column '", rule.column_name), "' not found."),
               ItemEnding::EndLine);
    step_check();
    if (!rule.quiet) stop_run();
  }
  // When quiet and not found, this is the number of fields: a header a;b;c gives 3, the last
  // column.
  return lookup.index;
}

}  // namespace talquin
