// The survey threads against the line reader on the same file: whatever the
// bytes, the threads count the lines as the reader does, at every stretch
// size.
//
// Input: one byte for the stretch size (1 to 256), one for the threads (1 to
// 4), then the file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "checker/fields.hpp"
#include "checker/survey.hpp"
#include "expected/reader_survey.hpp"
#include "fuzz/models.hpp"
#include "textio/channels.hpp"

namespace {

std::string file_name;  // the input file, named in full: the directory stays as it is

void put_file(const std::string& bytes) {
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Checks one file.
void check(const std::string& bytes, std::size_t stretch, unsigned threads) {
  using namespace talquin;
  put_file(bytes);
  int handle = ::open(file_name.c_str(), O_RDONLY);
  if (handle < 0) std::abort();
  TableSurvey survey;
  PassOptions options;
  options.threads = threads;
  options.survey_stretch = stretch;
  const bool counted = count_lines_on_threads(handle, bytes.size(), options, survey);
  ::close(handle);
  fuzz_model::expect_true("the threads count every table", counted);
  const ReaderCounts counts = reader_survey(file_name);
  fuzz_model::expect_true("line count", survey.line_count == counts.lines);
  fuzz_model::expect_true("most separators", survey.max_separators == counts.most);
  fuzz_model::expect_true("fewest separators", survey.min_separators == counts.least);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_model::prepare_target();
  file_name = fuzz_model::scratch_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t stretch = 1 + data[0];
  const unsigned threads = 1 + data[1] % 4;
  const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
  // Longer lines than the longest are the reader's error, not counts.
  if (file.size() > talquin::longest_line) return 0;
  check(file, stretch, threads);
  return 0;
}
