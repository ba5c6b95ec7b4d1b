#pragma once
#include <cstdint>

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
TableSurvey survey_table();

}  // namespace talquin
