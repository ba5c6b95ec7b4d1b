#pragma once
#include "checker/check_rule.hpp"
#include "checker/survey.hpp"

namespace talquin {

// The records and how many failed, for the totals.
struct RecordTotals {
  Count records = 0;
  Count failing = 0;
};

// The second pass: writes the log's first lines, then sorts every record
// line into the kept file or into the rejected file and the log.
RecordTotals check_records(const CheckRule& rule, const TableSurvey& survey, Count column_index,
                           const PassOptions& options);

}  // namespace talquin
