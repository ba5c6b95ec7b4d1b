// talquin with tiny stretches for its threads, so that small test tables
// cross many stretch borders and run on several threads.
// TALQUIN_TEST_CHUNK (the survey's stretch), TALQUIN_TEST_PIECE (the record
// pass's, in bytes) and TALQUIN_TEST_THREADS choose them;
// TALQUIN_TEST_THREADS=1 is the line reader alone, which the tests compare
// against. With TALQUIN_TEST_WAY set, each pass tells on standard error which
// way it took ("talquin-test: survey: threads, 12 stretches"), and why it
// left the threads.
#include <cstdio>
#include <cstdlib>

#include "checker/worker_group.hpp"
#include "runctl/startup.hpp"

namespace {

unsigned long setting(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

void tell_way(const char* pass, const char* way) {
  std::fprintf(stderr, "talquin-test: %s: %s\n", pass, way);
}

}  // namespace

int main(int argc, char** argv) {
  using talquin::g_parallel_tuning;
  g_parallel_tuning.survey_stretch = setting("TALQUIN_TEST_CHUNK", 61);
  g_parallel_tuning.record_stretch = setting("TALQUIN_TEST_PIECE", 37);
  g_parallel_tuning.threads = static_cast<unsigned>(setting("TALQUIN_TEST_THREADS", 4));
  if (g_parallel_tuning.survey_stretch == 0) g_parallel_tuning.survey_stretch = 1;
  if (g_parallel_tuning.record_stretch == 0) g_parallel_tuning.record_stretch = 1;
  if (std::getenv("TALQUIN_TEST_WAY")) g_parallel_tuning.tell = tell_way;
  talquin::start_up(argc, argv);
}
