#pragma once
// The survey pass on several threads, for a plain table: a regular file
// whose lines all end in CR LF, with no NUL, no end-of-data mark, no CR or
// LF of its own. Every other table is surveyed by the line reader.
#include <cstddef>
#include <cstdint>

#include "textio/text.hpp"

namespace talquin {

// What a look over the whole table found. The counts hold when `plain` is
// set; the flags say what was seen up to the first byte that made the
// table other than plain (the survey stops there).
struct TableShape {
  bool plain = false;
  Count line_count = 0;
  Count max_separators = 0;
  Count min_separators = 9999;
  bool saw_cr = false;
  bool saw_lf = false;
  bool saw_nul = false;
  bool saw_end_mark = false;
  bool saw_lone_lf = false;  // an LF not right after a CR
  bool saw_lone_cr = false;  // a CR not right before an LF
  std::uint64_t size = 0;    // the file's size at the survey
};

// Surveys the `size` bytes of the file on `handle` with `threads` threads
// reading `chunk` bytes at a time. `between` is called by the waiting
// caller now and then, with how far into the file the threads have come (it
// takes the run's requests and shows the progress). The file's reading
// place is not moved.
TableShape survey_plain_file(int handle, std::uint64_t size, unsigned threads, std::size_t chunk,
                             void (*between)(std::uint64_t reached));

}  // namespace talquin
