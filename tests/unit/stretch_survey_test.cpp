// The survey threads against the line reader: on tables whose special bytes
// (CR, LF, NUL, the end-of-data mark, separators) stand at every position
// of a stretch border, the threads give the reader's counts exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "checker/fields.hpp"
#include "checker/survey.hpp"
#include "expected/reader_survey.hpp"
#include "harness/scratch_channels.hpp"
#include "textio/channels.hpp"

using namespace talquin;

namespace {

std::string visible(const std::string& bytes) {
  std::string s;
  for (char byte : bytes) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
    else s += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
  }
  return s;
}

class SurveyThreads : public ScratchChannels {
 protected:
  static ReaderCounts read_counts(const std::string& bytes) {
    std::ofstream("IN", std::ios::binary) << bytes;
    return reader_survey("IN");
  }

  static bool thread_counts(const std::string& bytes, std::size_t stretch, unsigned threads,
                            TableSurvey& survey) {
    std::ofstream("IN", std::ios::binary) << bytes;
    int handle = ::open("IN", O_RDONLY);
    PassOptions options;
    options.threads = threads;
    options.survey_stretch = stretch;
    bool counted = count_lines_on_threads(handle, bytes.size(), options, survey);
    ::close(handle);
    return counted;
  }

  // Every stretch size up to the table's length (so every border
  // position), on one and on three threads.
  static void expect_same(const std::string& bytes) {
    const ReaderCounts reader = read_counts(bytes);
    for (std::size_t stretch = 1; stretch <= bytes.size() + 1; ++stretch) {
      for (unsigned threads : {1u, 3u}) {
        TableSurvey survey;
        SCOPED_TRACE("stretch " + std::to_string(stretch) + ", threads " + std::to_string(threads) +
                     ", table " + visible(bytes));
        ASSERT_TRUE(thread_counts(bytes, stretch, threads, survey));
        EXPECT_EQ(survey.line_count, reader.lines);
        EXPECT_EQ(survey.max_separators, reader.most);
        EXPECT_EQ(survey.min_separators, reader.least);
      }
    }
  }
};

TEST_F(SurveyThreads, EveryBorderOverTheSpecialBytes) {
  const std::string around[] = {"\r\n",     "\r",     "\n",       std::string(1, '\0'),
                                "\x1a",     "\n\r",   ";",        ";;\r\n",
                                "\r\n\r\n", "\r\r\n", "\n\n\r\r", std::string("\n\0\r", 3)};
  for (const std::string& special : around) {
    for (std::size_t at = 0; at <= 12; ++at) {
      std::string table = "ab;c\r\nd;e;f\r\n;;\r\n";
      table.insert(at < table.size() ? at : table.size(), special);
      expect_same(table);
    }
  }
}

TEST_F(SurveyThreads, EdgesOfATable) {
  expect_same("");                     // no line: the counts' start values
  expect_same("\r\n");                 // one empty line
  expect_same("abc");                  // a last line without a line end
  expect_same("a;b\r\n;\r\nlast;;;");  // and one after CR LF lines
  expect_same(std::string(20, ';') + "\r\n" + "x\r\n");
  expect_same("a\r\n\r\n\r\nb;\r\n");  // empty lines pull the minimum down
}

// The longest line, inside a stretch and across borders; one more byte is
// the reader's error 5, which the survey raises in a test of its own.
TEST_F(SurveyThreads, TheLongestLine) {
  const std::string table = "h\r\n" + std::string(longest_line, 'x') + "\r\nz\r\n";
  const ReaderCounts reader = read_counts(table);
  for (std::size_t stretch : {std::size_t{1000}, std::size_t{4096}, std::size_t{1} << 20}) {
    TableSurvey survey;
    ASSERT_TRUE(thread_counts(table, stretch, 3, survey));
    EXPECT_EQ(survey.line_count, reader.lines);
  }
}

TEST_F(SurveyThreads, GeneratedTables) {
  std::mt19937_64 rng(20261224);
  const char bytes[] = {'a', 'b', ';', ';', ' ', '"', '\r', '\n', '\0', '\x1a'};
  for (int round = 0; round < 150; ++round) {
    std::string table;
    std::size_t length = rng() % 40;
    const bool crlf_only = rng() % 2 == 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (crlf_only) {
        table += rng() % 5 == 0 ? std::string("\r\n") : std::string(1, bytes[rng() % 6]);
      } else {
        table += bytes[rng() % sizeof bytes];
      }
    }
    expect_same(table);
  }
}

}  // namespace
