// Whole runs over a table: what the console shows and what the four result
// files hold, the rule modes, the header scan, and what a line of the input
// table is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "expected/line_rule_cases.hpp"
#include "harness/tool_run.hpp"

namespace {

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string failing_line(int record, const std::string& column) {
  return "Line " + std::to_string(record) + " doesn't contains the correct value \"" + column +
         "\"\r\n";
}

// Seconds since the epoch of a stamp MM-DD-YYYY HH:MM:SS read as UTC (the
// runs have TZ=UTC); -1 when the text is not of that form.
long stamp_seconds(const std::string& stamp) {
  std::tm tm{};
  char tail = 0;
  if (std::sscanf(stamp.c_str(), "%2d-%2d-%4d %2d:%2d:%2d%c", &tm.tm_mon, &tm.tm_mday, &tm.tm_year,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) != 6 ||
      stamp.size() != 19)
    return -1;
  tm.tm_mon -= 1;
  tm.tm_year -= 1900;
  return static_cast<long>(timegm(&tm));  // 24:00:00 is the next day's 00:00:00
}

// ---------------------------------------------------------------------------
// The typical run

const std::string kTypicalTable =
    "id;Name;city\r\n"
    "1;Anna;Bonn\r\n"
    "2;Bernd;Berlin\r\n"
    "3;Clara;\"BONN\"\r\n"
    "4;Dieter; bonn \r\n"
    "5;Eva;\r\n"
    "6;Franz;K\x94ln\r\n"
    "7;Greta;Bonn;extra\r\n"
    "8;Hans";  // the last line needs no line end

TEST(TypicalRun, ConsoleAndEveryResultFile) {
  Workdir dir;
  dir.write(kInput, kTypicalTable);

  const long before = static_cast<long>(std::time(nullptr));
  ToolResult result = dir.run({"City==Bonn"});
  const long after = static_cast<long>(std::time(nullptr));

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kBanner +
                            "Checking column 'city==bonn'.\r\n"
                            "Column: city\r\n"
                            "Value: bonn\r\n"
                            "The file 'TALQUIN.INP' is in checking...\r\n"
                            "Maximum of 4 columns.\r\n"
                            "Minimum of 2 columns.\r\n"
                            "A sum of 9 lines.\r\n"
                            "Sorting by column 3 \r\n"
                            "Line 2 doesn't contains the correct value \"city\"\r\n"
                            "Line 5 doesn't contains the correct value \"city\"\r\n"
                            "Line 6 doesn't contains the correct value \"city\"\r\n"
                            "Line 8 doesn't contains the correct value \"city\"\r\n"
                            "Read: 8 lines.\r\n"
                            "Not found: 4 lines.\r\n")
      << visible(result.out);

  EXPECT_EQ(dir.read(kKept),
            "id;Name;city\r\n"
            "1;Anna;Bonn\r\n"
            "3;Clara;\"BONN\"\r\n"
            "4;Dieter; bonn \r\n"
            "7;Greta;Bonn;extra\r\n");
  EXPECT_EQ(dir.read(kRejected),
            "2;Bernd;Berlin\r\n"
            "5;Eva;\r\n"
            "6;Franz;K\x94ln\r\n"
            "8;Hans\r\n");
  EXPECT_EQ(dir.read(kHeader), "id;Name;city\r\n");

  const std::string log = dir.read(kLog);
  EXPECT_EQ(mask_stamp(log),
            "Searching for column \"city\".\r\n"
            "\r\n"
            "2;Bernd;Berlin\r\n\r\n"
            "5;Eva;\r\n\r\n"
            "6;Franz;K\x94ln\r\n\r\n"
            "8;Hans\r\n\r\n"
            "\r\n"
            "MM-DD-YYYY HH:MM:SS\r\n")
      << visible(log);
  // The stamp is the clock's time of the run, rounded to the second.
  ASSERT_GE(log.size(), 21u);
  const long stamp = stamp_seconds(log.substr(log.size() - 21, 19));
  EXPECT_GE(stamp, before) << log.substr(log.size() - 21);
  EXPECT_LE(stamp, after + 1) << log.substr(log.size() - 21);

  EXPECT_EQ(dir.names(), (std::vector<std::string>{kInput, kLog, kKept, kRejected, kHeader}));
  EXPECT_EQ(dir.read(kInput), kTypicalTable);
}

// ---------------------------------------------------------------------------
// Rule modes over one table of awkward records. Column 3 is checked; the
// comment says what the cleaned field is.

const std::vector<std::string> kRecords = {
    "1;Anna;",              // empty
    "2;Bob;\" \"",          // quotes dropped, blank trimmed: empty
    "3;Carl;Bonn",          //
    "4;Dora",               // too few fields: empty
    "5",                    // one field: empty
    "6;Emil;Bonn;extra",    // Bonn, the extra field never looked at
    "7;Fritz;BONN",         //
    "8;Gert;Berlin",        //
    "9;Hugo;Bochum",        //
    "10;Ida; bonn ",        // bonn
    "11;Jan;\"Bonn\"",      // Bonn
    "12;Kai; \"Bonn\" ",    // "Bonn" with its quotes: the blanks keep them
    "13;Lea;\"Bonn",        // Bonn
    "14;Max;\"\"Bonn\"\"",  // "Bonn": one quote dropped at each end
    "15;Nina;Bonn\t",       // a tab is no blank
    "16;Otto;\"Bo;nn\"",    // Bo: the separator cuts inside quotes
    "17;Paul;K\x94ln",      // an umlaut is no letter to lower
    "18;Rita;K\x99LN",      //
    "19;Sven;Bonn  \"",     // Bonn: quote dropped at the end, then blanks
};

struct ModeCase {
  std::string arg;
  std::vector<int> rejected;  // record numbers
};

const ModeCase kModeCases[] = {
    {"city", {1, 2, 4, 5}},
    {"city==bonn", {1, 2, 4, 5, 8, 9, 12, 14, 15, 16, 17, 18}},
    {"city=bonn", {3, 6, 7, 10, 11, 13, 19}},
    {"city===bo", {3, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 19}},
    {"city==", {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    {"city=", {1, 2, 4, 5}},
    {"city===", {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    {"city===\"", {12, 14}},
    {"CITY==K\x94LN", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19}},
    {"city==k\x99ln", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19}},
};

TEST(RuleModes, DecidingCases) {
  const std::string header = "id;Name;city";
  const std::string table = header + "\r\n" + crlf_lines(kRecords);
  for (const auto& c : kModeCases) {
    SCOPED_TRACE(visible(c.arg));
    Workdir dir;
    dir.write(kInput, table);

    ToolResult result = dir.run({c.arg});

    std::vector<std::string> kept = {header}, rejected;
    std::string lines, log = "Searching for column \"city\".\r\n\r\n";
    for (std::size_t i = 0; i < kRecords.size(); ++i) {
      const int number = static_cast<int>(i) + 1;
      bool fails = false;
      for (int r : c.rejected) fails = fails || r == number;
      if (fails) {
        rejected.push_back(kRecords[i]);
        lines += failing_line(number, "city");
        log += kRecords[i] + "\r\n\r\n";
      } else {
        kept.push_back(kRecords[i]);
      }
    }
    EXPECT_EQ(result.status, 0);
    const std::string shown = result.out.substr(0, std::min(result.out.size(), kBanner.size()));
    EXPECT_EQ(shown, kBanner);
    const std::string from_survey =
        "The file 'TALQUIN.INP' is in checking...\r\n"
        "Maximum of 4 columns.\r\n"
        "Minimum of 1 columns.\r\n"
        "A sum of 20 lines.\r\n"
        "Sorting by column 3 \r\n" +
        lines + "Read: 19 lines.\r\nNot found: " + std::to_string(c.rejected.size()) +
        " lines.\r\n";
    const std::size_t at = result.out.find("The file ");
    ASSERT_NE(at, std::string::npos) << visible(result.out);
    EXPECT_EQ(result.out.substr(at), from_survey) << visible(result.out);
    EXPECT_EQ(dir.read(kKept), crlf_lines(kept));
    EXPECT_EQ(dir.read(kRejected), crlf_lines(rejected));
    EXPECT_EQ(mask_stamp(dir.read(kLog)), log + "\r\nMM-DD-YYYY HH:MM:SS\r\n");
  }
}

// ---------------------------------------------------------------------------
// The header scan: which column a name finds.

TEST(HeaderScan, ColumnFound) {
  struct Case {
    std::string header;
    std::string arg;
    int column;  // 0: not found
  };
  const Case cases[] = {
      {"id;Name;city", "name", 2},   {"\"id\";\"Name\";\"city\"", "name", 2},
      {"id; Name ;city", "name", 2}, {"id; \"Name\" ;city", "name", 0},
      {"\"a;b\";c", "a", 1},         {"\"a;b\";c", "b", 2},
      {"\"a;b\";c", "c", 3},         {"x;city;city", "city", 2},
      {"ID;NAME", "Name", 2},        {"id;city;", "city", 2},
      {"id;;city", "=x", 2},         {"", "=x", 1},
      {"K\x99ln", "k\x94ln", 0},     {"K\x99LN", "K\x99ln", 1},
      {"id;city\t", "city", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(visible(c.header) + " / " + visible(c.arg));
    Workdir dir;
    dir.write(kInput, c.header + "\r\n");

    ToolResult result = dir.run({c.arg + " /q"});

    const std::size_t at = result.out.find("A sum of 1 lines.\r\n");
    ASSERT_NE(at, std::string::npos) << visible(result.out);
    const std::string rest = result.out.substr(at + 19);
    if (c.column > 0) {
      EXPECT_EQ(rest, "Sorting by column " + std::to_string(c.column) +
                          " \r\nRead: 0 lines.\r\nNot found: 0 lines.\r\n")
          << visible(rest);
    } else {
      EXPECT_EQ(rest.find("Sorting"), std::string::npos) << visible(rest);
      EXPECT_NE(rest.find("' not found.\r\n"), std::string::npos) << visible(rest);
    }
    EXPECT_EQ(result.status, 0);
  }
}

// ---------------------------------------------------------------------------
// A column that is not there

TEST(NotFound, StopsAfterCopyingTheHeader) {
  Workdir dir;
  dir.write(kInput, "id;Name;city\r\n" + crlf_lines(kRecords));

  ToolResult result = dir.run({"zip"});

  EXPECT_EQ(result.status, 1);
  const std::size_t at = result.out.find("A sum of 20 lines.\r\n");
  ASSERT_NE(at, std::string::npos) << visible(result.out);
  EXPECT_EQ(mask_places(result.out.substr(at)),
            "A sum of 20 lines.\r\nColumn 'zip' not found.\r\n" + kStopReport)
      << visible(result.out);
  EXPECT_EQ(dir.read(kHeader), "id;Name;city\r\n");
  EXPECT_EQ(dir.read(kKept), "id;Name;city\r\n");
  EXPECT_TRUE(dir.exists(kLog));
  EXPECT_EQ(dir.read(kLog), "");
  EXPECT_TRUE(dir.exists(kRejected));
  EXPECT_EQ(dir.read(kRejected), "");
}

// With " /q" the run goes on with the header's last column, and still names
// the column of the argument.
TEST(NotFound, QuietChecksTheLastColumn) {
  struct Case {
    std::string arg;
    std::string column;
  };
  const Case cases[] = {
      {"zip=bonn /q", "zip"}, {"city  =bonn /Q", "city  "}, {"city =bonn /q", "city "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    Workdir dir;
    dir.write(kInput, "id;Name;city\r\n" + crlf_lines(kRecords));

    ToolResult result = dir.run({c.arg});

    EXPECT_EQ(result.status, 0);
    const std::size_t at = result.out.find("A sum of 20 lines.\r\n");
    ASSERT_NE(at, std::string::npos) << visible(result.out);
    std::string expected = "A sum of 20 lines.\r\nColumn '" + c.column + "' not found.\r\n";
    std::string log = "Searching for column \"" + c.column + "\".\r\n\r\n";
    std::vector<std::string> rejected;
    for (int number : {3, 6, 7, 10, 11, 13, 19}) {
      const std::string& record = kRecords[static_cast<std::size_t>(number - 1)];
      expected += failing_line(number, c.column);
      log += record + "\r\n\r\n";
      rejected.push_back(record);
    }
    expected += "Read: 19 lines.\r\nNot found: 7 lines.\r\n";
    EXPECT_EQ(result.out.substr(at), expected) << visible(result.out);
    EXPECT_EQ(mask_stamp(dir.read(kLog)), log + "\r\nMM-DD-YYYY HH:MM:SS\r\n");
    EXPECT_EQ(dir.read(kRejected), crlf_lines(rejected));
  }
}

// ---------------------------------------------------------------------------
// A table of the header line alone

TEST(HeaderOnly, NoRecordIsRead) {
  const std::string tables[] = {"id;Name;city\r\n", "id;Name;city",
                                "id;Name;city\r\x1a\r\n1;a;b\r\n"};
  for (const auto& table : tables) {
    SCOPED_TRACE(visible(table));
    Workdir dir;
    dir.write(kInput, table);

    ToolResult result = dir.run({"city==bonn"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kBanner +
                              "Checking column 'city==bonn'.\r\n"
                              "Column: city\r\n"
                              "Value: bonn\r\n"
                              "The file 'TALQUIN.INP' is in checking...\r\n"
                              "Maximum of 3 columns.\r\n"
                              "Minimum of 3 columns.\r\n"
                              "A sum of 1 lines.\r\n"
                              "Sorting by column 3 \r\n"
                              "Read: 0 lines.\r\n"
                              "Not found: 0 lines.\r\n")
        << visible(result.out);
    EXPECT_EQ(mask_stamp(dir.read(kLog)),
              "Searching for column \"city\".\r\n\r\n\r\nMM-DD-YYYY HH:MM:SS\r\n");
    EXPECT_EQ(dir.read(kKept), "id;Name;city\r\n");
    EXPECT_TRUE(dir.exists(kRejected));
    EXPECT_EQ(dir.read(kRejected), "");
    EXPECT_EQ(dir.read(kHeader), "id;Name;city\r\n");
  }
}

// ---------------------------------------------------------------------------
// Result files from an earlier run

TEST(ResultFiles, EarlierContentsAreReplaced) {
  std::string old;
  for (int i = 0; i < 2000; ++i) old += "old line " + std::to_string(i) + "\r\n";
  const std::string table = "id;city\r\n1;Bonn\r\n2;Ulm\r\n";
  struct Case {
    std::string arg;
    std::string kept, rejected;
  };
  const Case cases[] = {
      {"city=nowhere", table, ""},
      {"city==nowhere", "id;city\r\n", "1;Bonn\r\n2;Ulm\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    Workdir dir;
    dir.write(kInput, table);
    for (const char* name : {kLog, kKept, kRejected, kHeader}) dir.write(name, old);

    ToolResult result = dir.run({c.arg});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.read(kKept), c.kept);
    EXPECT_EQ(dir.read(kRejected), c.rejected);
    EXPECT_EQ(dir.read(kHeader), "id;city\r\n");
    std::string log = "Searching for column \"city\".\r\n\r\n";
    std::size_t from = 0;
    while (from < c.rejected.size()) {
      std::size_t end = c.rejected.find("\r\n", from) + 2;
      log += c.rejected.substr(from, end - from) + "\r\n";
      from = end;
    }
    EXPECT_EQ(mask_stamp(dir.read(kLog)), log + "\r\nMM-DD-YYYY HH:MM:SS\r\n");
  }
}

// A result file that is a device is written, not cut, and the run ends
// normally.
TEST(ResultFiles, LinkToTheNullDevice) {
  Workdir dir;
  dir.write(kInput, "id;city\r\n1;Bonn\r\n2;Ulm\r\n");
  ASSERT_EQ(symlink("/dev/null", dir.file(kRejected).c_str()), 0);

  ToolResult result = dir.run({"city==bonn"});

  EXPECT_EQ(result.status, 0) << visible(result.out);
  EXPECT_NE(result.out.find("Not found: 1 lines.\r\n"), std::string::npos) << visible(result.out);
  char target[64] = {};
  EXPECT_GT(readlink(dir.file(kRejected).c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/null");
  unlink(dir.file(kRejected).c_str());  // the clean-up must not reach the device
  EXPECT_EQ(dir.read(kKept), "id;city\r\n1;Bonn\r\n");
}

// ---------------------------------------------------------------------------
// What a line of the input table is, seen through the kept file: under
// h=~ every record passes and is written back with CR LF. The cases are
// those of the line reader's unit test (line_rule_cases.hpp), each after
// the header line "h" CR LF.

TEST(LineReading, ByteSequences) {
  for (const LineRuleCase& c : line_rule_cases()) {
    SCOPED_TRACE(visible(c.bytes));
    Workdir dir;
    dir.write(kInput, "h\r\n" + c.bytes);

    ToolResult result = dir.run({"h=~"});

    EXPECT_EQ(result.status, 0) << visible(result.out);
    EXPECT_EQ(visible(dir.read(kKept)), visible("h\r\n" + crlf_lines(c.lines)));
    EXPECT_NE(result.out.find("A sum of " + std::to_string(c.lines.size() + 1) + " lines.\r\n"),
              std::string::npos)
        << visible(result.out);
  }
}

// Line ends, a NUL and the end-of-data mark on the border of two read
// blocks. Each of them falls on a border for any block size that is a power
// of two up to 1 MiB, the later ones for 2 and 4 MiB blocks too.
class BorderTable {
 public:
  // Ordinary lines up to byte `end`.
  void fill_to(std::size_t end) {
    while (bytes.size() < end) {
      std::size_t room = end - bytes.size();
      std::size_t length = std::min<std::size_t>(room - 2, 700);
      if (room - (length + 2) == 1) --length;
      std::string line(length, static_cast<char>('a' + lines.size() % 26));
      bytes += line + "\r\n";
      lines.push_back(line);
    }
  }
  void add(const std::string& raw, const std::vector<std::string>& read_as) {
    bytes += raw;
    lines.insert(lines.end(), read_as.begin(), read_as.end());
  }
  std::string bytes = "h\r\n";
  std::vector<std::string> lines = {"h"};
};

// The tool reads the table as it was written: with its own 64 KiB blocks,
// or, with `read_block`, in reads of that many bytes (talquin_read_block).
void expect_read_as_written(const BorderTable& table, std::size_t read_block = 0) {
  SCOPED_TRACE(read_block == 0 ? std::string("whole blocks")
                               : "blocks of " + std::to_string(read_block) + " bytes");
  Workdir dir;
  dir.write(kInput, table.bytes);
  ToolResult result =
      read_block == 0
          ? dir.run({"h=~"})
          : dir.run_program(TALQUIN_READ_BLOCK_BINARY, {"h=~"},
                            {"TALQUIN_READ_BLOCK=" + std::to_string(read_block)}, RunLimits{});

  EXPECT_EQ(result.status, 0) << visible(result.out.substr(0, 2000));
  EXPECT_NE(result.out.find("A sum of " + std::to_string(table.lines.size()) + " lines.\r\n"),
            std::string::npos)
      << visible(result.out.substr(0, 2000));
  const std::string kept = dir.read(kKept);
  const std::string expected = crlf_lines(table.lines);
  EXPECT_EQ(kept.size(), expected.size());
  for (std::size_t i = 0; i < std::min(kept.size(), expected.size()); ++i) {
    if (kept[i] != expected[i]) {
      ADD_FAILURE() << "first difference at byte " << i << ": "
                    << visible(kept.substr(i < 20 ? 0 : i - 20, 40)) << " instead of "
                    << visible(expected.substr(i < 20 ? 0 : i - 20, 40));
      break;
    }
  }
}

const std::size_t kMiB = 1 << 20;

// Each case on a border of blocks of `unit` bytes (at least 13): the cases
// lie `unit` bytes apart.
BorderTable border_table(std::size_t unit) {
  BorderTable table;
  table.fill_to(1 * unit - 5);  // CR the last byte of a block, LF the first of the next
  table.add("abcd\r\n", {"abcd"});
  table.fill_to(2 * unit - 5);  // a lone CR ends a block
  table.add("efgh\rijkl\r\n", {"efgh", "ijkl"});
  table.fill_to(3 * unit - 5);  // LF ends a block, the CR after it begins the next
  table.add("mnop\n\rq\r\n", {"mnop\n\rq"});
  table.fill_to(4 * unit - 3);  // NUL ends a block
  table.add(std::string("rs\x00t\r\n", 6), {"rst"});
  table.fill_to(5 * unit);  // the end-of-data mark begins a block
  table.add(
      "\x1a"
      "after the end\r\n",
      {});
  return table;
}

// The LF that follows a CR on the border is the file's last byte.
BorderTable last_line_end_table(std::size_t unit) {
  BorderTable table;
  table.fill_to(1 * unit - 5);
  table.add("abcd\r\n", {"abcd"});
  return table;
}

// The sizes of the small-block runs, each with the unit of its table: 64
// bytes is a border of blocks of every power of two up to 64; the other
// blocks are no power of two.
struct SmallBlocks {
  std::size_t unit, block;
} const kSmallBlocks[] = {{64, 1},  {64, 2},  {64, 4},  {64, 8}, {64, 16}, {64, 32},
                          {64, 64}, {13, 13}, {39, 13}, {20, 5}, {33, 33}};

TEST(LineReading, BlockBorders) { expect_read_as_written(border_table(kMiB)); }

TEST(LineReading, BlockBordersOfSmallBlocks) {
  for (const SmallBlocks& small : kSmallBlocks) {
    SCOPED_TRACE("cases " + std::to_string(small.unit) + " bytes apart");
    expect_read_as_written(border_table(small.unit), small.block);
  }
}

// The LF that follows a CR on the border is the file's last byte: it belongs
// to no line, so no empty line follows.
TEST(LineReading, LastLineEndSplitByABorder) { expect_read_as_written(last_line_end_table(kMiB)); }

TEST(LineReading, LastLineEndSplitByABorderOfSmallBlocks) {
  for (const SmallBlocks& small : kSmallBlocks) {
    expect_read_as_written(last_line_end_table(small.unit), small.block);
  }
}

// ---------------------------------------------------------------------------
// The failing-record line on the 80-column console: "Line", the number item
// and the 35-byte text leave room for the quoted column name up to 80; a
// longer name starts the next line with its quote.

TEST(FailingRecordLine, QuotedNameMovesWhenItDoesNotFit) {
  struct Case {
    std::size_t name_length;
    int record;
    bool moves;
  };
  const Case cases[] = {
      {36, 7, false}, {37, 7, true}, {32, 12345, false}, {33, 12345, true}, {100, 7, true},
  };
  std::string records;
  for (int i = 0; i < 12345; ++i) records += "\r\n";  // empty fields all fail
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.name_length) + " / " + std::to_string(c.record));
    std::string name;
    for (std::size_t i = 0; i < c.name_length; ++i) name += static_cast<char>('a' + i % 26);
    Workdir dir;
    dir.write(kInput, name + "\r\n" + records);

    ToolResult result = dir.run({name});

    EXPECT_EQ(result.status, 0);
    const std::string line = "\r\nLine " + std::to_string(c.record) +
                             " doesn't contains the correct value " + (c.moves ? "\r\n" : "") +
                             "\"" + name + "\"\r\n";
    EXPECT_NE(result.out.find(line), std::string::npos) << visible(line) << "\nnot in\n"
                                                        << visible(result.out.substr(0, 1200));
  }
}

}  // namespace
