#pragma once
#include <cstdint>

#include "checker/pass_options.hpp"
#include "textio/text.hpp"

namespace talquin {

struct TableSurvey {
  Count max_separators = 0;
  Count min_separators = 9999;  // never above its start value
  Count line_count = 0;         // the header line included
  bool sized = false;           // a regular file, whose size the survey saw at its end
  std::uint64_t size = 0;
};

// The first pass: reads the whole table once and reports its shape.
TableSurvey survey_table(const PassOptions& options);

// The lines of the regular file on `handle`, `size` bytes, counted on the
// options' threads in stretches of their survey's size, as the survey
// counts them (its tests call this; the survey calls it for a table that
// can be read so). False when the threads left the file to the line reader.
bool count_lines_on_threads(int handle, std::uint64_t size, const PassOptions& options,
                            TableSurvey& survey, CallSite read_site = CallSite::current());

}  // namespace talquin
