#pragma once
// A record's test and its writes: the one place for both, whoever reads the
// line (the line reader, a worker, the main flow at a stretch's border) and
// wherever the writes go (the channels, or a piece of the files that a
// worker writes). A sink takes console_failing(number) for the failing-record
// line and line(channel, text) for each line written; the order of the calls
// is the order of the writes.
#include "checker/check_rule.hpp"
#include "checker/fields.hpp"
#include "checker/table_files.hpp"
#include "runend/call_site.hpp"

namespace talquin {

struct RecordRule {
  const CheckRule* rule = nullptr;
  Count column_index = 0;
};

// Where the record pass's calls that can fail stand, for the reports'
// places: the same for every way of reading.
struct RecordSites {
  CallSite read;
  CallSite log_line;
  CallSite log_gap;
  CallSite rejected;
  CallSite kept;
};

template <typename Sink>
void sort_record(Sink& sink, const RecordRule& rule, const RecordSites& sites, Count record_number,
                 TextView line) {
  TextView field = clean_field(record_field(line, rule.column_index));
  if (record_fails(field, *rule.rule)) {
    sink.console_failing(record_number);
    sink.line(log_channel, line, sites.log_line);
    sink.line(log_channel, "", sites.log_gap);
    sink.line(rejected_channel, line, sites.rejected);
  } else {
    sink.line(kept_channel, line, sites.kept);
  }
}

}  // namespace talquin
