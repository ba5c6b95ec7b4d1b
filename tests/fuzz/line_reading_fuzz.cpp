// Line reading from arbitrary bytes, through the real channels on a file in
// a scratch directory, against the plain model of what a line is.
//
// Input: one control byte, one offset byte, then the file's bytes. The
// control byte can put filler lines in front, so that the file's own bytes
// straddle a block boundary of the reader (a CR at the end of one block and
// its LF at the start of the next, a 1Ah or a NUL there), and chooses which
// of the reading calls is used for each line.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/models.hpp"
#include "textio/channels.hpp"

namespace {

std::string file_name;  // the input file, named in full: the directory stays as it is

// Complete lines of plain bytes, `length` bytes in all, and those lines.
std::string filler(std::size_t length, std::vector<std::string>& lines) {
  std::string f;
  while (length > 0) {
    std::size_t n = length < 1000 ? length : 1000;
    f += n == 1 ? std::string("\r") : std::string(n - 2, 'p') + "\r\n";
    lines.push_back(std::string(n == 1 ? 0 : n - 2, 'p'));
    length -= n;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_model::prepare_target();
  file_name = fuzz_model::scratch_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talquin;
  if (size < 2) return 0;
  const unsigned control = data[0];
  const std::size_t offset = data[1];
  std::string file(reinterpret_cast<const char*>(data + 2), size - 2);

  static const std::size_t boundaries[] = {0, 512, 4096, 65536, 131072, 262144, 0, 0};
  const std::size_t boundary = boundaries[control & 7];
  std::vector<std::string> expected = fuzz_model::lines_of(file);
  if (boundary > 0) {
    // The filler's lines come first. When it ends in a lone CR, an LF that
    // begins the input's bytes belongs to that line end instead.
    std::vector<std::string> lines;
    const std::string front = filler(boundary - offset, lines);
    if (front.back() == '\r' && !file.empty() && file[0] == '\n') {
      expected = fuzz_model::lines_of(std::string_view(file).substr(1));
    }
    lines.insert(lines.end(), expected.begin(), expected.end());
    expected = std::move(lines);
    file = front + file;
  }
  for (const std::string& line : expected) {
    if (line.size() > longest_line) return 0;  // error 5 is the right answer there
  }
  {
    std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }

  // The byte that read_line_counting counts: the separator, or one from the
  // input (never one of the bytes that end or leave a line).
  unsigned char counted = ';';
  if ((control & 0x40) && file.size() > 0) {
    unsigned char c = static_cast<unsigned char>(file[file.size() / 2]);
    if (c != '\r' && c != '\n' && c != '\0' && c != 0x1A) counted = c;
  }

  open_channel(1, file_name, ChannelMode::Reading);
  std::size_t number = 0;
  for (;;) {
    TruthValue end = at_end(1);
    if (control & 0x80) fuzz_model::expect_true("at_end asked twice", at_end(1) == end);
    fuzz_model::expect_true("at_end is -1 or 0", end == truth_true || end == truth_false);
    if (end == truth_true) break;
    if (number == expected.size()) {
      fuzz_model::differs("at_end after the last line", "0", "-1");
    }
    const std::string& want = expected[number];
    switch ((number + (control >> 3)) % 3) {
      case 0: fuzz_model::expect_same("read_line", read_line(1), want); break;
      case 1: fuzz_model::expect_same("read_line_view", read_line_view(1), want); break;
      default: {
        Count how_many = -1;
        TextView line = read_line_counting(1, counted, how_many);
        fuzz_model::expect_same("read_line_counting", line, want);
        Count in_model = 0;
        for (char c : want) in_model += static_cast<unsigned char>(c) == counted;
        fuzz_model::expect_true("read_line_counting's count", how_many == in_model);
      }
    }
    ++number;
  }
  if (number != expected.size()) {
    fuzz_model::differs("number of lines", std::to_string(number), std::to_string(expected.size()));
  }
  close_channel(1);
  return 0;
}
