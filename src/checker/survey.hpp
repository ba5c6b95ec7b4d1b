#pragma once
#include "checker/parallel_survey.hpp"
#include "textio/text.hpp"

namespace talquin {

struct TableSurvey {
  Count max_separators = 0;
  Count min_separators = 9999;  // never above its start value
  Count line_count = 0;         // the header line included
  TableShape shape;             // set by the parallel survey of a plain table
};

// The first pass: reads the whole table once and reports its shape.
TableSurvey survey_table();

}  // namespace talquin
