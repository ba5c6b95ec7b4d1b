// talquin with tiny survey chunks and record pieces, so that small test
// tables cross many chunk seams and piece borders and run on several
// threads. TALQUIN_TEST_CHUNK, TALQUIN_TEST_PIECE (bytes) and
// TALQUIN_TEST_THREADS choose them; TALQUIN_TEST_THREADS=1 is the line
// reader alone, which the tests compare against.
#include <cstdlib>

#include "checker/parallel_work.hpp"
#include "runctl/startup.hpp"

namespace {

unsigned long setting(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoul(text, nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using talquin::g_parallel_tuning;
  g_parallel_tuning.survey_chunk = setting("TALQUIN_TEST_CHUNK", 61);
  g_parallel_tuning.record_piece = setting("TALQUIN_TEST_PIECE", 37);
  g_parallel_tuning.threads = static_cast<unsigned>(setting("TALQUIN_TEST_THREADS", 4));
  if (g_parallel_tuning.survey_chunk == 0) g_parallel_tuning.survey_chunk = 1;
  if (g_parallel_tuning.record_piece == 0) g_parallel_tuning.record_piece = 1;
  talquin::start_up(argc, argv);
}
