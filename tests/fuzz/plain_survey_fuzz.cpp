// The survey threads against the line reader on the same file: whatever the
// bytes, when the threads call the table plain their counts are the
// reader's; and a table made plain from the input is always taken by them.
//
// Input: one byte for the chunk size (1 to 256), one for the threads (1 to
// 4), then the file's bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../reader_survey.hpp"
#include "checker/fields.hpp"
#include "checker/parallel_survey.hpp"
#include "models.hpp"
#include "textio/channels.hpp"

namespace {

std::string file_name;  // the input file, named in full: the directory stays as it is

void nothing_between(std::uint64_t) {}

void put_file(const std::string& bytes) {
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Checks one file; `must_be_plain` when it was made plain.
void check(const std::string& bytes, std::size_t chunk, unsigned threads, bool must_be_plain) {
  using namespace talquin;
  put_file(bytes);
  int handle = ::open(file_name.c_str(), O_RDONLY);
  if (handle < 0) std::abort();
  const TableShape shape = survey_plain_file(handle, bytes.size(), threads, chunk, nothing_between);
  ::close(handle);
  if (must_be_plain) fuzz_model::expect_true("a plain table is taken", shape.plain);
  if (!shape.plain) return;
  const ReaderCounts counts = reader_survey(file_name);
  fuzz_model::expect_true("line count", shape.line_count == counts.lines);
  fuzz_model::expect_true("most separators", shape.max_separators == counts.most);
  fuzz_model::expect_true("fewest separators", shape.min_separators == counts.least);
}

// The input's bytes as a plain table: every special byte becomes a line end
// (CR LF) or a separator.
std::string made_plain(const std::string& bytes) {
  std::string plain;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') plain += "\r\n";
    else if (c == '\0' || c == '\x1a') plain += ';';
    else plain += c;
  }
  return plain;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_model::prepare_target();
  file_name = fuzz_model::scratch_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = 1 + data[0];
  const unsigned threads = 1 + data[1] % 4;
  const std::string file(reinterpret_cast<const char*>(data + 2), size - 2);
  check(file, chunk, threads, false);
  check(made_plain(file), chunk, threads, true);
  return 0;
}
