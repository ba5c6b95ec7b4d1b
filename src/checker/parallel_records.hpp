#pragma once
// The record check pass with the reading and sorting of lines on several
// threads, for a plain table (see parallel_survey.hpp). The main flow
// still writes every line, console line and report itself, in record
// order, through the channels and the console: the files, the console, a
// pause, an interruption and every failure are the same as with the line
// reader, byte for byte.
#include "checker/check_rule.hpp"
#include "checker/survey.hpp"
#include "runctl/end/call_site.hpp"

namespace talquin {

// The record loop's calls that can fail: both ways of sorting name them.
struct RecordSites {
  CallSite log_line;
  CallSite log_gap;
  CallSite rejected;
  CallSite kept;
};

// Sorts the records from `record_number` on as far as the threads can
// take them; on return `record_number` is the next record to read (beyond
// the last one when all are done) and channel #1 stands at its line, so
// the line reader goes on from there. Does nothing where the table is not
// plain, the console is not redirected, or there is one core.
void check_plain_records(const CheckRule& rule, const TableSurvey& survey, Count column_index,
                         TextView quoted_name, const RecordSites& sites, Count& record_number,
                         Count& bad_count);

}  // namespace talquin
