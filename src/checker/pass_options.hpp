#pragma once
// The settings of the two passes over the table: the size of the stretches
// their threads take at once, how many threads, and what the test build
// hears of the way each pass takes. Start-up hands them to the checker; the
// tool itself runs with the defaults.
#include <cstddef>
#include <cstdint>

#include "platform/memory_room.hpp"

namespace talquin {

struct PassOptions {
  // Bytes of the table that a thread reads and sorts at once, in each pass:
  // large enough that handing stretches on costs little, small enough that
  // the ring of them stays within a few MiB.
  std::size_t survey_stretch = std::size_t{1} << 19;
  std::size_t record_stretch = std::size_t{1} << 19;
  unsigned threads = 0;  // 0: one for each usable core
  // A pass on this many threads or fewer takes the table's bytes from its
  // mapping (platform/table_map) instead of reading them. Two threads share
  // two cores, and the copies that reading makes cost them more than the
  // mapping's page faults; with more threads, each window given back
  // interrupts every core that runs one of them, and the copies cost less
  // (1 GB, 10 % failing: 2 threads 0.48 s mapped against 0.53 s read,
  // 3 threads 0.45 s against 0.40 s, 15 threads 0.36 s against 0.35 s).
  unsigned map_most_threads = 2;
  // A table of this many stretches at most is read by the line reader: the
  // threads' start and their hand-offs would cost more than they save.
  std::uint64_t fewest_stretches = 4;
  // The memory the process may still take, in place of what its memory
  // cgroups leave it (bytes); 0: theirs.
  std::uint64_t memory_room = 0;
  // The test build makes each stretch take this long at least, so that a
  // pass on the threads lasts long enough to be watched.
  unsigned stretch_delay_us = 0;
  // The test build hears which way each pass takes, and why it leaves the
  // threads; the tool itself tells nobody.
  void (*tell)(const char* pass, const char* way) = nullptr;
};

inline constexpr PassOptions default_pass_options{};

// Threads for a pass: one for each core this process may use, unless the
// options name a count.
unsigned pass_threads(const PassOptions& options);
// The threads a pass over the table takes: none (the line reader reads it)
// for a file that is not regular, with one core, or for a table of `bytes`
// that makes a few stretches of `stretch_bytes` at most, which the test
// build hears.
unsigned threads_for_table(const PassOptions& options, const char* pass, bool regular,
                           std::uint64_t bytes, std::size_t stretch_bytes);
// The bytes a pass on the threads may hold at once (its stretches in flight,
// the record pass's copies): a quarter of what the memory cgroups leave the
// process, the rest for the pages of the files it reads and writes and for
// the run itself; no_memory_limit when nothing limits it.
std::uint64_t pass_room(const PassOptions& options);
// Tells the test build which way a pass takes.
inline void tell_way(const PassOptions& options, const char* pass, const char* way) {
  if (options.tell) options.tell(pass, way);
}

}  // namespace talquin
