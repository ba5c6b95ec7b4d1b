/*
 * Runs one check of a table column, from the banner to the end of the run. The command tail
 * becomes an argument, from which the quiet switch is cut and the rule split. The survey comes
 * next, then the header scan for the column index, and the record check takes the rule and both
 * results. Its totals go to the console, while the log is closed with a time stamp.
 */
#include "checker/run_checker.hpp"

#include "checker/check_rule.hpp"
#include "checker/header_scan.hpp"
#include "checker/progress.hpp"
#include "checker/record_check.hpp"
#include "checker/survey.hpp"
#include "checker/table_files.hpp"
#include "checker/table_hints.hpp"
#include "runend/finish_run.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"
#include "talquin_version.hpp"
#include "textio/channels.hpp"
#include "textio/console.hpp"
#include "textio/number_text.hpp"
#include "textio/time_stamp.hpp"

namespace talquin {
namespace {

constexpr TextView title_line = "TALQUIN - CSV-table checking.";
constexpr TextView version_text = version_string;
constexpr TextView notice_lead = "Made by the TALQUIN developers, Version ";
constexpr TextView notice_tail = " of 12-22-2026.";
constexpr TextView home_page_line = "Home page: https://talquin.example.org/";

void print_line(TextView text) {
  step_check();
  print_text(text, ItemEnding::EndLine);
}

}  // namespace

void run_checker(TextView command_tail, const PassOptions& options) {
  step_check();
  clear_screen();
  print_line(title_line);
  print_line(join_text(join_text(notice_lead, version_text), notice_tail));
  print_line(home_page_line);

  Text argument = build_argument(command_tail);
  step_check();
  // With no argument the run ends in this block: stop_run must not return, or a rule would be
  // split from empty text below.
  if (argument.empty()) {
    print_line("Syntax: TALQUIN column [/q]");
    print_line("column is the column name.");
    print_line("Using /q TALQUIN stops not during errors.");
    note_usage_shown();
    step_check();
    stop_run();
  }
  QuietCut cut = cut_quiet_switch(argument);
  step_check();
  // Two prints make one console line: a cut argument NAME gives Checking column 'NAME'.
  print_text("Checking column '", ItemEnding::StayOnLine);
  print_text(join_text(cut.argument, "'."), ItemEnding::EndLine);
  CheckRule rule = split_rule(cut.argument, cut.quiet);
  note_rule(rule, typed_argument(command_tail, cut.argument));
  print_line(join_text("Column: ", rule.column_name));
  print_line(join_text("Value: ", rule.rule_value));

  TableSurvey survey = survey_table(options);
  begin_pass(2);
  Count column_index = scan_header(rule);
  const RecordTotals totals = check_records(rule, survey, column_index, options);

  // The log's end: an empty line and the time stamp, the date read first.
  step_check();
  write_line(log_channel, "");
  step_check();
  Text date = date_text();
  Text time = time_text();
  write_line(log_channel, join_text(join_text(date, " "), time));
  note_record_totals(totals.records, totals.failing);
  print_count_line("Read:", totals.records, "lines.");
  print_count_line("Not found:", totals.failing, "lines.");
  step_check();
  // Comes after the last write to the log and before finish_run, which must not return since
  // run_checker is declared noreturn.
  close_all_channels();
  finish_run();
}

}  // namespace talquin
