#pragma once
// The record pass on several threads, behind one call: where the table is
// regular and unchanged since the survey and every result file is regular,
// the records are sorted and written by the threads (record_threads.cpp);
// else, or from where they leave the table, by the line reader.
#include "checker/failing_line.hpp"
#include "checker/pass_options.hpp"
#include "checker/record_sort.hpp"
#include "checker/survey.hpp"

namespace talquin {

// What every way of the record pass takes: the rule, the call sites of its
// reports, the console's failing line, the survey's count.
struct RecordPass {
  const PassOptions& options;
  RecordRule rule;
  RecordSites sites;
  FailingLinePrinter& failing_line;
  const TableSurvey& survey;
  Count record_count;
};

// How far the record pass has come: the next record's number, and how many
// failed so far.
struct RecordsSoFar {
  Count next = 1;
  Count failing = 0;
};

// The records from `so_far.next` on, sorted and written by the threads
// where they may take them. On return `so_far` says how far they came, and
// channel #1 stands where the line reader goes on.
void sort_on_threads(const RecordPass& pass, RecordsSoFar& so_far);

}  // namespace talquin
