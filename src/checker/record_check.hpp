#pragma once
#include "checker/check_rule.hpp"
#include "checker/survey.hpp"

namespace talquin {

// The second pass: sorts every record line into the kept file or into the
// rejected file and the log, then ends the run.
[[noreturn]] void check_records(const CheckRule& rule, const TableSurvey& survey,
                                Count column_index, const PassOptions& options);

}  // namespace talquin
