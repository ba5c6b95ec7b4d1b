// talquin with tiny stretches for its threads, so that small test tables
// cross many stretch borders and run on several threads.
// TALQUIN_TEST_CHUNK (the survey's stretch), TALQUIN_TEST_PIECE (the record
// pass's, in bytes) and TALQUIN_TEST_THREADS choose them;
// TALQUIN_TEST_THREADS=1 is the line reader alone, which the tests compare
// against. TALQUIN_TEST_DELAY (microseconds) makes each stretch take that
// long at least, so that a pass lasts long enough to watch.
// TALQUIN_TEST_MEMORY (bytes) is the memory the run may still take, in place
// of what its memory cgroups leave it. TALQUIN_TEST_FEWEST is the number of
// stretches a table may make at most and still go to the line reader (0:
// none; the tool's own is 4). TALQUIN_TEST_MAP=N maps the table only for a
// pass of N threads or fewer (the tool's own is 2; 0 has the threads read
// it), where every pass maps it unless set. With
// TALQUIN_TEST_WAY=FILE, each pass tells in that file which way it took
// ("survey: threads: 12 stretches (11 mapped) on 4 threads"), why it left
// the threads, and "pages refused: N" where the table shrank under its
// mapping.
#include <cstdio>
#include <cstdlib>

#include "startup/startup.hpp"

namespace {

unsigned long setting(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

std::FILE* g_way_file = nullptr;

void tell_way(const char* pass, const char* way) {
  std::fprintf(g_way_file, "%s: %s\n", pass, way);
  std::fflush(g_way_file);
}

}  // namespace

int main(int argc, char** argv) {
  talquin::RunOptions options;
  talquin::PassOptions& passes = options.passes;
  passes.survey_stretch = setting("TALQUIN_TEST_CHUNK", 61);
  passes.record_stretch = setting("TALQUIN_TEST_PIECE", 37);
  passes.threads = static_cast<unsigned>(setting("TALQUIN_TEST_THREADS", 4));
  passes.stretch_delay_us = static_cast<unsigned>(setting("TALQUIN_TEST_DELAY", 0));
  passes.memory_room = setting("TALQUIN_TEST_MEMORY", 0);
  // Tiny tables cross stretch borders on the threads too, unless a test asks
  // for the tool's own choice.
  passes.fewest_stretches = setting("TALQUIN_TEST_FEWEST", 0);
  // Every pass on the threads takes the table from its mapping, unless
  // TALQUIN_TEST_MAP names the most threads a mapped pass may have (0: the
  // threads read it, as the tool does on more than two).
  passes.map_most_threads = static_cast<unsigned>(setting("TALQUIN_TEST_MAP", ~0u));
  if (passes.survey_stretch == 0) passes.survey_stretch = 1;
  if (passes.record_stretch == 0) passes.record_stretch = 1;
  if (const char* way = std::getenv("TALQUIN_TEST_WAY")) {
    g_way_file = std::fopen(way, "a");
    if (g_way_file) passes.tell = tell_way;
  }
  talquin::start_up(argc, argv, options);
}
