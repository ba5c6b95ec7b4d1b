#include "checker/survey.hpp"

#include "checker/fields.hpp"
#include "checker/parallel_work.hpp"
#include "checker/progress.hpp"
#include "checker/table_files.hpp"
#include "checker/table_hints.hpp"
#include "platform/files.hpp"
#include "platform/terminal.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/step_check.hpp"
#include "textio/console.hpp"
#include "textio/number_text.hpp"

namespace talquin {
namespace {

void between_chunks(std::uint64_t reached) {
  step_check();
  progress_reached(reached);
}

// A plain regular table with the console redirected is surveyed by several
// threads; every other table, and a run at the terminal, by the line reader.
bool survey_in_parallel(TableSurvey& survey) {
  unsigned threads = parallel_threads();
  ChannelFile file = channel_file(input_channel);
  std::uint64_t size = 0;
  // A file that tells no size (those of /proc say 0) is read to its end.
  if (!g_parallel_tuning.enabled || threads < 2 || !output_redirected() || !file.regular ||
      !file_size(file.handle, size) || size == 0) {
    return false;
  }
  TableShape shape =
      survey_plain_file(file.handle, size, threads, g_parallel_tuning.survey_chunk, between_chunks);
  if (!shape.plain) return false;
  survey.max_separators = shape.max_separators;
  survey.min_separators = shape.min_separators;
  survey.line_count = shape.line_count;
  survey.shape = shape;
  return true;
}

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
  // The line reader's loop, unless the threads have surveyed the table.
  const bool surveyed = survey_in_parallel(survey);
  while (!surveyed) {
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
