#pragma once
// Progress of the two passes over the table, on standard error, for a run
// whose console is redirected while standard error is a terminal.
#include <cstddef>
#include <cstdint>

namespace talquin {

// Start-up's decision, made once: whether progress may be shown at all.
void allow_progress(bool allowed);
// A pass begins (1: the survey, 2: the header scan and the record check);
// the pass before it, if any, ends.
void begin_pass(int pass);
// A block of the table has been read (the channels' block watch).
void progress_block(const char* bytes, std::size_t length);
// The pass has come `bytes` into the table (the passes on several threads,
// which read the table without the channels).
void progress_reached(std::uint64_t bytes);
// The pass is over: the line goes away.
void end_pass();
// The run is over, at every end: the line goes away, also from a terminal
// whose output Ctrl+S holds (once it takes output again).
void end_progress();

}  // namespace talquin
