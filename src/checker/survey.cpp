#include "checker/survey.hpp"

#include <algorithm>
#include <vector>

#include "checker/fields.hpp"
#include "checker/progress.hpp"
#include "checker/stretch_pass.hpp"
#include "checker/table_files.hpp"
#include "checker/table_hints.hpp"
#include "checker/worker_group.hpp"
#include "platform/files.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"
#include "textio/console.hpp"
#include "textio/file_failures.hpp"
#include "textio/number_text.hpp"

namespace talquin {
namespace {

// The survey's count of one line, whoever cut it.
void count_line(TableSurvey& survey, Count separators) {
  if (separators > survey.max_separators) survey.max_separators = separators;
  if (separators < survey.min_separators) survey.min_separators = separators;
  survey.line_count += 1;
}

// The counts of lines counted apart (a stretch's body), added on.
void add_counts(TableSurvey& survey, const TableSurvey& more) {
  if (more.line_count == 0) return;
  if (more.max_separators > survey.max_separators) survey.max_separators = more.max_separators;
  if (more.min_separators < survey.min_separators) survey.min_separators = more.min_separators;
  survey.line_count += more.line_count;
}

// The survey reads every byte once: the progress and the look at the line
// ends take each block as it comes.
void survey_block(const char* bytes, std::size_t length) {
  watch_line_ends(bytes, length);
  progress_block(bytes, length);
}

// A stretch's body, counted on a worker.
struct BodyCounts {
  TableSurvey counts;
  std::size_t length = 0;

  void begin_body(std::size_t) {}
  void add_run(const char*, std::size_t bytes) { length += bytes; }
  bool end(const CutStep& step) {
    if (line_too_long(length)) return false;
    count_line(counts, static_cast<Count>(step.counted));
    length = 0;
    return true;
  }
};

class SurveyWork final : public StretchWork {
 public:
  SurveyWork(TableSurvey& survey, std::size_t slots, CallSite read_site)
      : survey_(survey), bodies_(slots), read_site_(read_site) {}

  void scan(Stretch& stretch, unsigned slot, const StretchTurn&) override {
    BodyCounts body;
    scan_stretch<true>(stretch, field_separator, body);
    bodies_[slot] = body.counts;
  }
  void seen(const Stretch& stretch) override { survey_block(stretch.bytes, stretch.filled); }
  bool line(unsigned, TextView, Count separators) override {
    count_line(survey_, separators);
    return true;
  }
  bool stretch_joined(Stretch&, unsigned slot, bool with_body) override {
    if (with_body) add_counts(survey_, bodies_[slot]);
    return true;
  }
  // Every line before it is counted: the threads join in order.
  [[noreturn]] void line_too_long() override {
    note_line_too_long(input_channel, survey_.line_count + 1);
    report_failure(bad_call, read_site_);
  }

 private:
  TableSurvey& survey_;
  std::vector<TableSurvey> bodies_;
  CallSite read_site_;
};

// The stretches of a regular table that tells its size, on every core;
// false when the line reader is to read it. A table that changes under the
// threads (or fails them) is read again by the line reader from its start,
// so that the counts are those of one look at the table as it then stands.
bool survey_on_threads(const PassOptions& options, TableSurvey& survey, bool& again,
                       CallSite read_site) {
  ChannelFile file = channel_file(input_channel);
  std::uint64_t size = 0;
  // A file that tells no size (those of /proc say 0) is read to its end.
  const bool sized = file.regular && file_size(file.handle, size) && size != 0;
  if (file.regular && !sized) {
    tell_way(options, "survey", "line reader: no size");
    return false;
  }
  const unsigned threads =
      threads_for_table(options, "survey", file.regular, size, options.survey_stretch);
  if (threads == 0) return false;
  PassOptions these = options;
  these.threads = threads;
  if (count_lines_on_threads(file.handle, size, these, survey, read_site)) {
    return true;
  }
  survey = TableSurvey{};
  again = true;
  return false;
}

}  // namespace

bool count_lines_on_threads(int handle, std::uint64_t size, const PassOptions& options,
                            TableSurvey& survey, CallSite read_site) {
  StretchTable table;
  table.name = "survey";
  table.options = &options;
  table.threads = pass_threads(options);
  table.handle = handle;
  table.size = size;
  table.stretch_bytes = options.survey_stretch;
  // The ring holds some 10 MiB: a stretch for every thread and a few more.
  // Small stretches (the test build's) want more of them to keep going.
  table.slots =
      std::clamp((std::size_t{10} << 20) / table.stretch_bytes, std::size_t{4}, std::size_t{64});
  // Under a memory limit, the ring the room holds; a ring of one stretch is
  // no faster than the line reader.
  const std::uint64_t room_slots = pass_room(options) / table.stretch_bytes;
  if (room_slots < table.slots) table.slots = static_cast<std::size_t>(room_slots);
  if (table.slots < 2) {
    tell_way(options, table.name, "line reader: too little memory");
    return false;
  }
  try {
    SurveyWork work(survey, table.slots, read_site);
    return run_stretch_pass(table, work).end == StretchEnd::Done;
  } catch (const std::bad_alloc&) {
    return false;  // no room for the counts: the line reader needs none
  }
}

TableSurvey survey_table(const PassOptions& options) {
  begin_pass(1);
  step_check();
  close_channel(input_channel);
  step_check();
  open_channel(input_channel, input_name, ChannelMode::Reading);
  set_block_watch(input_channel, survey_block);
  TableSurvey survey;
  step_check();
  print_text(join_text(join_text("The file '", input_name), "' is in checking..."),
             ItemEnding::EndLine);
  // Every line is counted once, by the threads or by the line reader from
  // where they leave the table.
  const CallSite read_site = CallSite::current();
  bool again = false;
  if (!survey_on_threads(options, survey, again, read_site)) {
    if (again) read_from(input_channel, ReadingPlace{});
    for (;;) {
      step_check();
      if (at_end(input_channel) != truth_false) break;
      Count separators = 0;
      read_line_counting(input_channel, field_separator, separators, read_site);
      count_line(survey, separators);
    }
  }
  ChannelFile file = channel_file(input_channel);
  survey.sized = file.regular && file_size(file.handle, survey.size);
  end_pass();
  print_count_line("Maximum of", survey.max_separators + 1, "columns.");
  print_count_line("Minimum of", survey.min_separators + 1, "columns.");
  print_count_line("A sum of", survey.line_count, "lines.");
  step_check();
  close_all_channels();
  return survey;
}

}  // namespace talquin
