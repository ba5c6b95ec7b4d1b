#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "expected/line_rule_cases.hpp"
#include "harness/failure_expect.hpp"
#include "harness/scratch_channels.hpp"
#include "textio/channels.hpp"
#include "textio/line_scan.hpp"

using namespace talquin;

namespace {

class Channels : public ScratchChannels {
 protected:
  static void put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& name) {
    std::ostringstream s;
    s << std::ifstream(name, std::ios::binary).rdbuf();
    return s.str();
  }
  // Every line of the file, read as the survey pass reads them.
  static std::vector<std::string> lines_of(const std::string& bytes) {
    put("IN", bytes);
    open_channel(1, "IN", ChannelMode::Reading);
    std::vector<std::string> lines;
    while (at_end(1) == truth_false) lines.push_back(read_line(1));
    close_channel(1);
    return lines;
  }
  static void expect_nul_runs_left_out(const std::vector<std::size_t>& fronts,
                                       const std::vector<std::size_t>& lengths,
                                       std::size_t filler_length);
};

using Lines = std::vector<std::string>;

// Every read asks for `bytes` while it lives: block borders a few bytes
// apart, so that a fixture of a few dozen bytes crosses many of them.
struct SmallReadBlock {
  explicit SmallReadBlock(std::size_t bytes) { setup_channel_table(bytes); }
  ~SmallReadBlock() { setup_channel_table(0); }
  SmallReadBlock(const SmallReadBlock&) = delete;
  SmallReadBlock& operator=(const SmallReadBlock&) = delete;
};

}  // namespace

TEST_F(Channels, WhatALineIs) {
  for (const LineRuleCase& c : line_rule_cases()) {
    EXPECT_EQ(lines_of(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
  }
  // The same with a block border at every place of each case: blocks of 1
  // to 9 bytes, after a first line that shifts the case by 0 to 8 bytes.
  for (std::size_t block = 1; block <= 9; ++block) {
    SmallReadBlock small(block);
    for (std::size_t shift = 0; shift < block; ++shift) {
      const std::string first(shift, 's');
      for (const LineRuleCase& c : line_rule_cases()) {
        Lines expected = {first};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(lines_of(first + "\r\n" + c.bytes), expected)
            << ::testing::PrintToString(c.bytes) << " in blocks of " << block << " after "
            << shift + 2 << " bytes";
      }
    }
  }
}

TEST_F(Channels, LineEndAcrossTheBlockBoundary) {
  // 1 MiB is a whole number of reading blocks: the CR is the last byte of a
  // block and the LF the first of the next.
  const std::size_t block = 1 << 20;
  std::string file;
  for (std::size_t at = 0; at + 1000 < block - 1; at += 1000) {
    file += std::string(998, 'y') + "\r\n";
  }
  std::size_t pad = block - 1 - file.size();
  file += std::string(pad, 'z') + "\r\n" + "tail\r\n";
  ASSERT_EQ(file[block - 1], '\r');
  ASSERT_EQ(file[block], '\n');
  Lines lines = lines_of(file);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], std::string(pad, 'z'));
  EXPECT_EQ(lines.back(), "tail");

  // Lines of 1001 bytes: some of them straddle the boundary and are put
  // together from two blocks.
  std::string many;
  Lines expected;
  for (int i = 0; many.size() < 2 * block + 5000; ++i) {
    std::string line = std::to_string(i) + std::string(990, 'a');
    expected.push_back(line);
    many += line + "\r\n";
  }
  EXPECT_EQ(lines_of(many), expected);
}

// The same in blocks of a few bytes: the CR that ends a line at every place
// of a block (its last byte, the LF beginning the next block, included), and
// lines of every length up to three blocks and more, put together from as
// many blocks.
TEST_F(Channels, LineEndsAcrossSmallBlocks) {
  for (std::size_t block : {1u, 2u, 3u, 7u, 16u, 64u}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    SmallReadBlock small(block);
    for (std::size_t pad = 0; pad <= 2 * block + 1; ++pad) {
      const std::string line(pad, 'z');
      EXPECT_EQ(lines_of(line + "\r\n" + "tail\r\n"), (Lines{line, "tail"})) << pad;
    }
    std::string many;
    Lines expected;
    for (std::size_t length = 0; length <= 3 * block + 2; ++length) {
      std::string line(length, static_cast<char>('a' + length % 26));
      expected.push_back(line);
      many += line + "\r\n";
    }
    EXPECT_EQ(lines_of(many), expected);
    EXPECT_EQ(lines_of(many + "last"), [&] {
      Lines with_last = expected;
      with_last.push_back("last");
      return with_last;
    }());
  }
}

TEST_F(Channels, LongestLine) {
  std::string longest(longest_line, 'L');
  EXPECT_EQ(lines_of(longest + "\r\nx"), (Lines{longest, "x"}));
  std::string with_nuls = std::string(100, '\0') + longest;  // NULs do not count
  EXPECT_EQ(lines_of(with_nuls), Lines{longest});
}

// Runs of NUL bytes of every length, beginning anywhere in a block and
// ending in the next one or many blocks later, are left out as a single NUL
// is; what follows a run is read as if the run were not there. The lines
// before the run are `filler` bytes long.
void Channels::expect_nul_runs_left_out(const std::vector<std::size_t>& fronts,
                                        const std::vector<std::size_t>& lengths,
                                        std::size_t filler_length) {
  const std::string filler(filler_length, 'h');
  for (std::size_t front : fronts) {
    // Complete lines up to `front`, then the line that holds the run.
    std::string head;
    Lines before;
    while (head.size() + filler.size() + 2 < front) {
      head += filler + "\r\n";
      before.push_back(filler);
    }
    const std::string rest(front - head.size(), 'p');
    auto then = [&](Lines more) {
      Lines all = before;
      all.insert(all.end(), more.begin(), more.end());
      return all;
    };
    for (std::size_t length : lengths) {
      SCOPED_TRACE("run of " + std::to_string(length) + " after " + std::to_string(front));
      const std::string nuls(length, '\0');
      const std::string file = head + rest;
      EXPECT_EQ(lines_of(file + "a;" + nuls + "b\r\nz"), then({rest + "a;b", "z"}));
      // The run ends an LF run: the CR after it ends the line.
      EXPECT_EQ(lines_of(file + "a\n" + nuls + "\r\n"), then({rest + "a\n"}));
      // The end-of-data mark or the end of the data after a run.
      EXPECT_EQ(lines_of(file + nuls + "\x1A" + "after"), then({rest}));
      EXPECT_EQ(lines_of(file + nuls), then({rest}));

      // The counted bytes on both sides of the run are all counted.
      put("IN", file + ";" + nuls + ";x;" + nuls + "\r\n");
      open_channel(1, "IN", ChannelMode::Reading);
      for (std::size_t i = 0; i < before.size(); ++i) read_line(1);
      Count counted = 0;
      EXPECT_EQ(std::string(read_line_counting(1, ';', counted)), rest + ";;x;");
      EXPECT_EQ(counted, 3);
      EXPECT_EQ(at_end(1), truth_true);
      close_channel(1);
    }
  }
}

TEST_F(Channels, RunsOfNulBytes) {
  const std::size_t block = 1 << 16;  // the reading block
  expect_nul_runs_left_out({0, 1, 33, block - 129, block - 2, block - 1},
                           {1, 2, 15, 16, 17, 31, 32, 33, 127, 128, 129, 255, 4096, 3 * block + 7},
                           998);
}

// The same with blocks of a few bytes: each run begins on every place of a
// block and ends in the next block or several later.
TEST_F(Channels, RunsOfNulBytesAcrossSmallBlocks) {
  for (std::size_t block : {1u, 2u, 3u, 16u, 33u}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    SmallReadBlock small(block);
    std::vector<std::size_t> fronts, lengths = {1, 2, block + 1, 2 * block + 1, 3 * block + 7};
    for (std::size_t front = 0; front <= 2 * block + 1; ++front) fronts.push_back(front);
    if (block > 1) lengths.insert(lengths.end(), {block - 1, block});
    expect_nul_runs_left_out(fronts, lengths, 3);
  }
}

// The scan that passes over NUL bytes stops at the first other byte, at any
// place and alignment, and never reads past the end it is given.
TEST(NulScan, StopsAtTheFirstOtherByte) {
  std::string buffer(600, '\0');
  for (std::size_t from = 0; from < 40; ++from) {
    for (std::size_t at = from; at < 400; ++at) {
      buffer[at] = static_cast<char>(at % 2 ? 0x01 : 0x80);
      const char* begin = buffer.data() + from;
      EXPECT_EQ(skip_nul_bytes(begin, buffer.data() + 400) - buffer.data(),
                static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(skip_nul_bytes(begin, buffer.data() + at) - buffer.data(),
                static_cast<std::ptrdiff_t>(at));  // a range of NULs alone: its end
      buffer[at] = '\0';
    }
  }
  EXPECT_EQ(skip_nul_bytes(buffer.data(), buffer.data()), buffer.data());
}

TEST_F(Channels, WritingKeepsOldContentsUntilTheFirstFlush) {
  put("OUT", "old contents\r\n");
  put("UNTOUCHED", "old\r\n");
  open_channel(2, "OUT", ChannelMode::Writing);
  open_channel(3, "UNTOUCHED", ChannelMode::Writing);
  open_channel(4, "NEW", ChannelMode::Writing);
  EXPECT_TRUE(std::filesystem::exists("NEW"));  // there from its opening
  write_line(2, "one");
  write_line(2, "");
  write_line(2, std::string("\x1A\n\r\x00\xFF", 5));
  EXPECT_EQ(get("OUT"), "old contents\r\n");
  close_all_channels();
  EXPECT_EQ(get("OUT"), std::string("one\r\n\r\n\x1A\n\r\x00\xFF\r\n", 14));
  EXPECT_EQ(get("UNTOUCHED"), "");  // opened, never written: emptied
  EXPECT_EQ(get("NEW"), "");
}

TEST_F(Channels, LongLinesAreWrittenWhole) {
  std::string line(3 << 20, 'w');  // longer than a write block
  open_channel(2, "OUT", ChannelMode::Writing);
  write_line(2, line);
  write_line(2, "x");
  close_channel(2);
  EXPECT_EQ(get("OUT"), line + "\r\nx\r\n");
}

// Closing a channel that is not open (never opened, closed already, or a
// number no channel can have) reports nothing, ends nothing and leaves the
// open channels as they were.
TEST_F(Channels, ClosingAChannelThatIsNotOpenDoesNothing) {
  put("IN", "a\r\nb\r\n");
  open_channel(2, "IN", ChannelMode::Reading);
  EXPECT_EQ(read_line(2), "a");
  open_channel(3, "OUT", ChannelMode::Writing);
  write_line(3, "kept");
  open_channel(4, "GONE", ChannelMode::Writing);
  close_channel(4);
  auto close_the_others = [] {
    for (ChannelNumber number : {1, 4, 200, 255, 0, 256, -1}) close_channel(number);
  };
  EXPECT_EXIT(
      {
        reports_to_stderr();
        close_the_others();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");

  close_the_others();
  EXPECT_EQ(read_line(2), "b");
  close_channel(3);
  close_channel(3);
  EXPECT_EQ(get("OUT"), "kept\r\n");
  close_all_channels();
  EXPECT_EQ(get("OUT"), "kept\r\n");
}

TEST_F(Channels, ReopeningReadsFromTheStart) {
  put("IN", "a\r\nb\r\n");
  open_channel(1, "IN", ChannelMode::Reading);
  EXPECT_EQ(read_line(1), "a");
  close_channel(1);
  open_channel(1, "IN", ChannelMode::Reading);
  EXPECT_EQ(read_line(1), "a");
  EXPECT_EQ(read_line(1), "b");
  EXPECT_EQ(at_end(1), truth_true);
}

using ChannelsDeathTest = Channels;

TEST_F(ChannelsDeathTest, Failures) {
  put("IN", "a\r\n");
  EXPECT_FAILURE(open_channel(1, "MISSING", ChannelMode::Reading), "^\r\nDatei nicht gefunden in");
  EXPECT_FAILURE(open_channel(1, "NO/DIR/FILE", ChannelMode::Reading), "Pfad nicht gefunden");
  EXPECT_FAILURE(open_channel(0, "IN", ChannelMode::Reading), "Falscher Dateiname");
  EXPECT_FAILURE(open_channel(256, "IN", ChannelMode::Reading), "Falscher Dateiname");
  EXPECT_FAILURE(open_channel(1, "", ChannelMode::Reading), "Falscher Dateiname");
  EXPECT_FAILURE(read_line(7), "Falscher Dateiname");
  EXPECT_FAILURE(at_end(7), "Falscher Dateiname");
  EXPECT_FAILURE(write_line(7, "x"), "Falscher Dateiname");
  EXPECT_FAILURE(
      {
        open_channel(1, "IN", ChannelMode::Reading);
        open_channel(1, "IN", ChannelMode::Reading);
      },
      "Datei bereits ge.ffnet");
  EXPECT_FAILURE(
      {
        open_channel(1, "IN", ChannelMode::Reading);
        open_channel(2, "IN", ChannelMode::Writing);
      },
      "Datei bereits ge.ffnet");
  EXPECT_FAILURE(
      {
        open_channel(1, "IN", ChannelMode::Reading);
        write_line(1, "x");
      },
      "Falscher Dateimodus");
  EXPECT_FAILURE(
      {
        open_channel(2, "OUT", ChannelMode::Writing);
        at_end(2);
      },
      "Falscher Dateimodus");
  EXPECT_FAILURE(
      {
        open_channel(1, "IN", ChannelMode::Reading);
        read_line(1);
        read_line(1);
      },
      "Eingabe nach Dateiende");
  EXPECT_FAILURE(lines_of(std::string(longest_line + 1, 'L') + "\r\n"),
                 "Unzul.ssiger Funktionsaufruf");
  EXPECT_FAILURE(lines_of(std::string(longest_line + 1, 'L')), "Unzul.ssiger Funktionsaufruf");
  std::filesystem::create_directory("DIR");
  EXPECT_FAILURE(open_channel(1, "DIR", ChannelMode::Reading), "Pfad-/Datei-Zugriffsfehler");
  EXPECT_FAILURE(open_channel(2, "DIR", ChannelMode::Writing), "Pfad-/Datei-Zugriffsfehler");
  EXPECT_FAILURE(
      {
        open_channel(2, "/dev/full", ChannelMode::Writing);
        write_line(2, "x");
        close_channel(2);
      },
      "Diskette/Festplatte voll");
}
