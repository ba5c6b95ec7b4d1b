// The survey threads against the line reader: on tables whose special bytes
// (CR, LF, NUL, the end-of-data mark, separators) stand at every position
// of a chunk seam, the threads either give the reader's counts exactly or
// leave the table to the reader; a plain table they always take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "checker/fields.hpp"
#include "checker/parallel_survey.hpp"
#include "reader_survey.hpp"
#include "scratch_channels.hpp"
#include "textio/channels.hpp"

using namespace talquin;

namespace {

void nothing_between(std::uint64_t) {}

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

  static TableShape thread_counts(const std::string& bytes, std::size_t chunk, unsigned threads) {
    std::ofstream("IN", std::ios::binary) << bytes;
    int handle = ::open("IN", O_RDONLY);
    TableShape shape = survey_plain_file(handle, bytes.size(), threads, chunk, nothing_between);
    ::close(handle);
    return shape;
  }

  // Plain: CR LF line ends only, nothing the reader drops or stops at.
  static bool plain(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\0' || c == '\x1a') return false;
      if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
      if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    }
    return true;
  }

  // Every chunk size up to the table's length (so every seam position),
  // on one and on three threads.
  static void expect_same(const std::string& bytes) {
    const ReaderCounts reader = read_counts(bytes);
    for (std::size_t chunk = 1; chunk <= bytes.size() + 1; ++chunk) {
      for (unsigned threads : {1u, 3u}) {
        const TableShape shape = thread_counts(bytes, chunk, threads);
        SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads) +
                     ", table " + visible(bytes));
        ASSERT_EQ(shape.plain, plain(bytes));
        if (!shape.plain) continue;
        EXPECT_EQ(shape.line_count, reader.lines);
        EXPECT_EQ(shape.max_separators, reader.most);
        EXPECT_EQ(shape.min_separators, reader.least);
        EXPECT_EQ(shape.size, bytes.size());
      }
    }
  }
};

TEST_F(SurveyThreads, EverySeamOverTheSpecialBytes) {
  const std::string around[] = {"\r\n", "\r", "\n",     std::string(1, '\0'), "\x1a",
                                "\n\r", ";",  ";;\r\n", "\r\n\r\n",           "\r\r\n"};
  for (const std::string& special : around) {
    for (std::size_t at = 0; at <= 12; ++at) {
      std::string table = "ab;c\r\nd;e;f\r\n;;\r\n";
      table.insert(at < table.size() ? at : table.size(), special);
      expect_same(table);
    }
  }
}

TEST_F(SurveyThreads, EdgesOfAPlainTable) {
  expect_same("");                     // no line: the counts' start values
  expect_same("\r\n");                 // one empty line
  expect_same("abc");                  // a last line without a line end
  expect_same("a;b\r\n;\r\nlast;;;");  // and one after CR LF lines
  expect_same(std::string(20, ';') + "\r\n" + "x\r\n");
  expect_same("a\r\n\r\n\r\nb;\r\n");  // empty lines pull the minimum down
}

TEST_F(SurveyThreads, LinesTooLongAreLeftToTheReader) {
  for (std::size_t length : {longest_line, longest_line + 1}) {
    const std::string table = "h\r\n" + std::string(length, 'x') + "\r\nz\r\n";
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{4096}, std::size_t{1} << 20}) {
      EXPECT_EQ(thread_counts(table, chunk, 3).plain, length <= longest_line) << length;
    }
  }
}

TEST_F(SurveyThreads, GeneratedTables) {
  std::mt19937_64 rng(20261224);
  const char bytes[] = {'a', 'b', ';', ';', ' ', '"', '\r', '\n', '\0', '\x1a'};
  for (int round = 0; round < 150; ++round) {
    std::string table;
    std::size_t length = rng() % 40;
    bool make_plain = rng() % 2 == 0;
    for (std::size_t i = 0; i < length; ++i) {
      if (make_plain) {
        table += rng() % 5 == 0 ? std::string("\r\n") : std::string(1, bytes[rng() % 6]);
      } else {
        table += bytes[rng() % sizeof bytes];
      }
    }
    expect_same(table);
  }
}

}  // namespace
