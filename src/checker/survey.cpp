#include "checker/survey.hpp"

#include "checker/fields.hpp"
#include "checker/progress.hpp"
#include "checker/table_hints.hpp"
#include "checker/table_files.hpp"
#include "runctl/end/step_check.hpp"
#include "textio/console.hpp"
#include "textio/number_text.hpp"

namespace talquin {
namespace {

void print_count_line(TextView first, Count count, TextView last) {
  step_check();
  print_text(first, ItemEnding::StayOnLine);
  print_number(count, ItemEnding::StayOnLine);
  print_text(last, ItemEnding::EndLine);
}

// The survey reads every byte once: the progress and the look at the line
// ends take each block as it comes.
void survey_block(const char* bytes, std::size_t length) {
  watch_line_ends(bytes, length);
  progress_block(bytes, length);
}

}  // namespace

TableSurvey survey_table() {
  begin_pass(1);
  set_block_watch(survey_block);
  step_check();
  close_channel(input_channel);
  step_check();
  open_channel(input_channel, input_name, ChannelMode::Reading);
  TableSurvey survey;
  step_check();
  print_text(join_text(join_text("The file '", input_name), "' is in checking..."),
             ItemEnding::EndLine);
  for (;;) {
    step_check();
    if (at_end(input_channel) != truth_false) break;
    Count separators = 0;
    read_line_counting(input_channel, field_separator, separators);
    if (separators > survey.max_separators) survey.max_separators = separators;
    if (separators < survey.min_separators) survey.min_separators = separators;
    survey.line_count += 1;
  }
  end_pass();
  set_block_watch(progress_block);
  print_count_line("Maximum of", survey.max_separators + 1, "columns.");
  print_count_line("Minimum of", survey.min_separators + 1, "columns.");
  print_count_line("A sum of", survey.line_count, "lines.");
  step_check();
  close_all_channels();
  return survey;
}

}  // namespace talquin
