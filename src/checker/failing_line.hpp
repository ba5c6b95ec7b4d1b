#pragma once
// The failing-record line on the console: "Line", the record number,
// "doesn't contains the correct value " and the quoted column name, four
// items that the fit rule places. On a redirected console the line's bytes
// are made once for each count of digits by the console itself and then
// copied with the digits put in, since where the items fall depends on
// their lengths alone.
#include "textio/text.hpp"

namespace talquin {

// Makes the line's bytes ready for `quoted_name`; the run's lines all name it.
void prepare_failing_line(TextView quoted_name);
void print_failing_line(Count record_number);

}  // namespace talquin
