#pragma once
// The survey as the line reader makes it (channel 1 read to its end): what
// the survey threads must find on a plain table.
#include <string>

#include "checker/fields.hpp"
#include "textio/channels.hpp"

struct ReaderCounts {
  talquin::Count lines = 0, most = 0, least = 9999;
};

inline ReaderCounts reader_survey(const std::string& file_name) {
  using namespace talquin;
  ReaderCounts counts;
  open_channel(1, file_name, ChannelMode::Reading);
  while (at_end(1) == truth_false) {
    Count separators = 0;
    read_line_counting(1, field_separator, separators);
    counts.lines += 1;
    if (separators > counts.most) counts.most = separators;
    if (separators < counts.least) counts.least = separators;
  }
  close_channel(1);
  return counts;
}
