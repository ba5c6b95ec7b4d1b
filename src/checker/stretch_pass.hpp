#pragma once
// A pass over a regular table on several threads. The table is cut into
// stretches of equal size (stretch.hpp); worker threads take them into a
// ring of slots (read with pread, or where the options ask for it the
// table's mapped pages, platform/table_map) and cut the lines of each body
// with the one cutter of lines, and the main flow joins them in order
// (stretch_join) and hands every line and every body on to the pass in
// record order.
//
// Where every result file is regular, the record pass's lanes write each
// stretch's lines at their offsets once the main flow has taken the
// stretch: one thread for each file, stretch after stretch, since the
// system lets one thread at a time write into a file and threads that wait
// for it there spin.
//
// Where the table itself changes under the run (a read comes short or
// fails, its size or times of change are others) or the pass asks for it,
// the threads stop and the pass goes on with the line reader from the first
// line that no stretch has given whole, at the place the run names.
#include <cstddef>
#include <cstdint>

#include "checker/pass_options.hpp"
#include "checker/stretch.hpp"
#include "textio/channels.hpp"
#include "textio/text.hpp"

namespace talquin {

struct StretchTable {
  const char* name = "";  // the pass, for the test build's tale of its way
  const PassOptions* options = &default_pass_options;
  int handle = -1;
  ReadingPlace start;  // where the pass begins
  // The table's bytes from `start` on that were read before the pass: they
  // are taken from here, not read again.
  TextView known;
  std::uint64_t size = 0;
  std::size_t stretch_bytes = 0;
  std::size_t slots = 0;
  unsigned threads = 0;
};

enum class StretchEnd {
  Done,        // every line was taken
  LineReader,  // the line reader goes on from `place`
};

struct StretchOutcome {
  StretchEnd end = StretchEnd::Done;
  ReadingPlace place;
};

// Runs the pass; when no thread can start (or no memory is left for the
// ring) the line reader takes the whole table from its start.
StretchOutcome run_stretch_pass(const StretchTable& table, StretchWork& work);
// At an end of the run while a pass runs on the threads: they stop, and the
// pass leaves its files in order (StretchWork::abandon); then the threads
// that serve the passes end and are joined. Also the run's closing action.
void stop_pass_on_threads();
// After the last pass that may take the threads: they end and are joined, as
// at every end of the run, before the channels close.
void end_pass_threads();

}  // namespace talquin
