#pragma once
#include "checker/check_rule.hpp"

namespace talquin {

// Opens the table again and the result files, copies the header line, and
// finds the column's position (with " /q" and no such column: the last one).
Count scan_header(const CheckRule& rule);

}  // namespace talquin
