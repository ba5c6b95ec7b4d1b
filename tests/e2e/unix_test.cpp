// At home on Linux: --help and --version, and the hints for tables made on
// Unix. Standard output and standard error are captured apart (and, for the
// order, into one file); the redirected console output and the result files
// must be the tool's usual bytes, the hints on standard error alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/pasted_commands.hpp"
#include "harness/split_run.hpp"
#include "harness/tool_run.hpp"
#include "talquin_version.hpp"

namespace {

// ------------------------------------------------------------ --help, --version

TEST(InfoArguments, HelpAnswersOnStandardOutputAndTouchesNothing) {
  Workdir dir;
  dir.write(kInput, "id;city\r\n1;Bonn\r\n");
  SplitResult result = run_split(dir, {"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.rfind("Usage: talquin column[==value | =value | ===value] [/q]\n", 0), 0u)
      << result.out;
  // The rule forms with an example each, the keys, the manual.
  for (const char* part :
       {"talquin email", "talquin city==bonn", "talquin status=closed", "talquin note===test", "/q",
        "Ctrl+C", "Ctrl+S", "Ctrl+P", "man talquin"}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part;
  }
  // Lines as Linux tools end them, no screen control, no banner.
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(result.out.find("TALQUIN - CSV-table checking."), std::string::npos);
  EXPECT_EQ(result.out.back(), '\n');
  EXPECT_EQ(files_of(dir), (std::vector<std::string>{kInput}));
}

TEST(InfoArguments, VersionFromTheOnePlace) {
  Workdir dir;  // no table at all: nothing is opened
  SplitResult result = run_split(dir, {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, std::string("talquin ") + talquin::version_string +
                            "\nTALQUIN - CSV-table checking, by the TALQUIN developers: "
                            "https://talquin.example.org/\n");
  EXPECT_TRUE(files_of(dir).empty());
  // The banner names the same version.
  EXPECT_NE(kBanner.find(std::string("Version ") + talquin::version_string + " of"),
            std::string::npos);
}

// An answer that cannot be written ended with 0 (a full disk), or was
// killed by SIGPIPE (141, a reader gone before it read) or SIGXFSZ (153, a
// file size limit), the text lost each time: the failure is said on
// standard error and the status is 2.
TEST(InfoArguments, AnswerThatCannotBeWrittenIsAFailure) {
  struct Case {
    const char* label;
    const char* output;  // standard output: this file (in the directory when relative), or
                         // (nullptr) a pipe without a reader
    std::string err;
    long long file_size = -1;  // RLIMIT_FSIZE of the run
  } cases[] = {
      {"a full disk", "/dev/full", "talquin: write error: No space left on device\n"},
      {"a pipe whose reader is gone", nullptr, "talquin: write error: Broken pipe\n"},
      // A few bytes go, the rest is beyond the limit. (Under a limit of 0 the
      // thread sanitizer's own start is killed by SIGXFSZ.)
      {"a file beyond the size limit", "answer", "talquin: write error: File too large\n", 8},
  };
  for (const Case& c : cases) {
    for (const char* argument : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(argument) + " to " + c.label);
      Workdir dir;
      int out = -1;
      int pipe_ends[2] = {-1, -1};
      const bool in_directory = c.output != nullptr && c.output[0] != '/';
      if (c.output == nullptr) {
        ASSERT_EQ(pipe(pipe_ends), 0);
        close(pipe_ends[0]);
        out = pipe_ends[1];
      } else {
        const std::string path = in_directory ? dir.file(c.output) : c.output;
        out = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
      }
      // Standard error a pipe: a file size limit holds for regular files.
      int err_ends[2] = {-1, -1};
      ASSERT_EQ(pipe2(err_ends, O_CLOEXEC), 0);
      RunLimits limits;
      limits.file_size = c.file_size;
      int run = dir.start_into({argument}, out, limits, err_ends[1]);
      close(out);
      close(err_ends[1]);
      std::string err;
      char buffer[4096];
      for (ssize_t n; (n = read(err_ends[0], buffer, sizeof buffer)) > 0;) {
        err.append(buffer, static_cast<std::size_t>(n));
      }
      close(err_ends[0]);
      EXPECT_EQ(status_of_run(run), 2);
      EXPECT_EQ(err, c.err);
      if (in_directory) std::remove(dir.file(c.output).c_str());
      EXPECT_TRUE(files_of(dir).empty());
    }
  }
}

TEST(InfoArguments, AnythingElseIsAColumnAsBefore) {
  // Only the whole command tail "--help" or "--version" is an answer;
  // everything else is a column name, lowered, looked for and not found.
  // A name that asks for help says so on standard error.
  struct Case {
    std::vector<std::string> args;
    std::string column;  // as the checking line shows it
    bool quiet;
    std::string err;
  };
  // The argument as typed, and the result files it had written anew.
  auto help = [](const std::string& argument) {
    return "talquin: '" + argument +
           "' is taken for a column name; for help, run:\n"
           "talquin:   talquin --help\n"
           "talquin: like every run that looks for a column, it has written anew\n"
           "talquin: TALQUIN.LOG, TALQUIN.OUT, TALQUIN.OUX and TALQUIN.TIT: what an earlier run "
           "left in them is gone.\n";
  };
  const std::vector<Case> cases = {
      {{"--HELP"}, "--help", false, help("--HELP")},
      {{"--Version"}, "--version", false, ""},
      {{"--help", "/q"}, "--help", true, help("--help")},
      {{"--help /q"}, "--help", true, help("--help")},
      {{"--version", "x"}, "--version x", false, ""},
      {{" --help"}, "--help", false, help("--help")},
      {{"--help", ""}, "--help", false, help("--help")},
      {{"-h"}, "-h", false, help("-h")},
      {{"--help=1"}, "--help=1", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    Workdir dir;
    dir.write(kInput, "id;city\r\n1;Bonn\r\n");
    SplitResult result = run_split(dir, c.args);
    std::string want = kBanner + "Checking column '" + c.column + "'.\r\n";
    EXPECT_EQ(result.out.rfind(want, 0), 0u) << visible(result.out);
    EXPECT_EQ(result.err, c.err);
    if (c.quiet) {
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(dir.exists(kKept));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(mask_places(result.out).substr(result.out.size() - kStopReport.size()),
                kStopReport);
    }
  }
}

// ------------------------------------------------------------------ the hints

const std::string kLfHint =
    "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
    "talquin: a CR before every LF converts it:\n"
    "talquin:   sed -i 's/$/\\r/' TALQUIN.INP\n";
const std::string kBomHint =
    "talquin: the first column name starts with a UTF-8 byte order mark (EF BB BF),\n"
    "talquin: which is part of that name here; save the table without it.\n"
    "talquin: this takes the mark away:\n"
    "talquin:   sed -i '1s/^\\xEF\\xBB\\xBF//' TALQUIN.INP\n";
std::string too_long_hint(const std::string& line) {
  return "talquin: TALQUIN.INP: line " + line +
         " is longer than 32,766 bytes, the longest line talquin reads.\n";
}
const std::string kUtf8Hint =
    "talquin: letters beyond A-Z (umlauts, accents) in column names are compared\n"
    "talquin: byte for byte: case and encoding must match the header exactly.\n";

std::string head_lines(const std::string& argument, const std::string& column,
                       const std::string& value) {
  return kBanner + "Checking column '" + argument + "'.\r\nColumn: " + column +
         "\r\nValue: " + value + "\r\nThe file 'TALQUIN.INP' is in checking...\r\n";
}

TEST(Hints, LfOnlyTableReadAsOneLine) {
  Workdir dir;
  const std::string table = "id;city\n1;bonn\n2;x\n";
  dir.write(kInput, table);
  SplitResult result = run_split(dir, {"id"});
  // One line of three fields: "id", "city\n1", "bonn\n2", "x\n" - four.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, head_lines("id", "id", "") +
                            "Maximum of 4 columns.\r\nMinimum of 4 columns.\r\n"
                            "A sum of 1 lines.\r\nSorting by column 1 \r\n"
                            "Read: 0 lines.\r\nNot found: 0 lines.\r\n")
      << visible(result.out);
  EXPECT_EQ(result.err, kLfHint);
  EXPECT_EQ(result.both, result.out + kLfHint);
  EXPECT_EQ(dir.read(kKept), table + "\r\n");
  EXPECT_EQ(dir.read(kHeader), table + "\r\n");
  EXPECT_EQ(dir.read(kRejected), "");
  expect_pasted(dir, result.err, {{kInput, "id;city\r\n1;bonn\r\n2;x\r\n"}});
}

TEST(Hints, LfOnlyTableAfterTheStopReport) {
  Workdir dir;
  dir.write(kInput, "id;city\n1;bonn\n");
  SplitResult result = run_split(dir, {"city==bonn"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(mask_places(result.out),
            head_lines("city==bonn", "city", "bonn") +
                "Maximum of 3 columns.\r\nMinimum of 3 columns.\r\nA sum of 1 lines.\r\n"
                "Column 'city' not found.\r\n" +
                kStopReport)
      << visible(result.out);
  EXPECT_EQ(result.err, kLfHint);
  // The hint is the very last thing, after the report.
  EXPECT_EQ(result.both, result.out + kLfHint);
  expect_pasted(dir, result.err, {{kInput, "id;city\r\n1;bonn\r\n"}});
}

TEST(Hints, LfOnlyTableTooLongForOneLine) {
  // Without CR the whole table is one line; beyond the longest line the
  // reading fails, and the hints say where and why.
  Workdir dir;
  std::string table = "id;city\n";
  while (table.size() < 40000) table += "1;bonn\n";
  dir.write(kInput, table);
  SplitResult result = run_split(dir, {"city"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, too_long_hint("1") + kLfHint);
  EXPECT_EQ(result.both, result.out + too_long_hint("1") + kLfHint);
  std::string converted;
  for (char c : table) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  expect_pasted(dir, result.err, {{kInput, converted}});
}

struct HintCase {
  const char* name;
  std::string table;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::vector<FileBytes> after = {};  // TALQUIN.INP once the hints' commands are pasted
};

TEST(Hints, OnlyWhenTheyApply) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string cr_late = "id;city\n";
  while (cr_late.size() < 40000) cr_late += "1;bonn\n";
  cr_late += "\r\n";
  const std::vector<HintCase> cases = {
      {"CR LF table", "id;city\r\n1;bonn\r\n", {"city"}, 0, ""},
      {"CR only table", "id;city\r1;bonn\r", {"city"}, 0, ""},
      {"CR LF table, column missing", "id;city\r\n1;bonn\r\n", {"town"}, 1, ""},
      {"no table", "", {"city"}, 2, "talquin: TALQUIN.INP: No such file or directory\n"},
      {"a CR far into an LF table: the line too long alone",
       cr_late,
       {"city"},
       2,
       too_long_hint("1")},
      {"LF table found with /q",
       "id;city\n1;x\n",
       {"town", "/q"},
       0,
       kLfHint,
       {{kInput, "id;city\r\n1;x\r\n"}}},
      {"byte order mark, first column missing",
       bom + "id;city\r\n1;x\r\n",
       {"id"},
       1,
       kBomHint,
       {{kInput, "id;city\r\n1;x\r\n"}}},
      {"byte order mark, missing with /q",
       bom + "id;city\r\n1;x\r\n",
       {"id /q"},
       0,
       kBomHint,
       {{kInput, "id;city\r\n1;x\r\n"}}},
      {"byte order mark, quoted name",
       bom + "\"id\";city\r\n1;x\r\n",
       {"id"},
       1,
       kBomHint,
       {{kInput, "\"id\";city\r\n1;x\r\n"}}},
      {"byte order mark, other column found", bom + "id;city\r\n1;x\r\n", {"city"}, 0, ""},
      {"byte order mark, a column not there at all: the mark is not in the way",
       bom + "id;city\r\n1;x\r\n",
       {"town"},
       1,
       ""},
      {"byte order mark in a later name", "id;" + bom + "city\r\n1;x\r\n", {"city"}, 1, kUtf8Hint},
      {"UTF-8 argument, missing",
       "id;Strasse\r\n1;x\r\n",
       {"Stra\xC3\x9F"
        "e"},
       1,
       kUtf8Hint},
      {"UTF-8 header, missing",
       "id;Stra\xC3\x9F"
       "e\r\n1;x\r\n",
       {"strasse"},
       1,
       kUtf8Hint},
      {"UTF-8 capital against small", "id;\xC3\xA4rger\r\n1;x\r\n", {"\xC3\x84rger"}, 1, kUtf8Hint},
      {"UTF-8 header, found",
       "id;Stra\xC3\x9F"
       "e\r\n1;x\r\n",
       {"id"},
       0,
       ""},
      {"UTF-8 same bytes, found", "id;\xC3\xA4rger\r\n1;x\r\n", {"\xC3\xA4rger"}, 0, ""},
      {"code page 437 umlaut, missing", "id;\x84rger\r\n1;x\r\n", {"aerger"}, 1, ""},
      {"overlong form is no UTF-8", "id;\xC0\x80x\r\n1;x\r\n", {"y"}, 1, ""},
      {"a lone continuation byte", "id;\x80x\r\n1;x\r\n", {"y"}, 1, ""},
      {"byte order mark and UTF-8: the mark was in the way, the letters not",
       bom + "id;n\xC3\xA4me\r\n1;x\r\n",
       {"id"},
       1,
       kBomHint,
       {{kInput, "id;n\xC3\xA4me\r\n1;x\r\n"}}},
      {"byte order mark and UTF-8, the capital of a letter beyond A-Z",
       bom + "id;n\xC3\xA4me\r\n1;x\r\n",
       {"n\xC3\x84me"},
       1,
       kUtf8Hint},
      {"LF, the mark and UTF-8 names: the mark was in the way",
       bom + "id;n\xC3\xA4me\n1;x\n",
       {"id"},
       1,
       kLfHint + kBomHint,
       {{kInput, "id;n\xC3\xA4me\r\n1;x\r\n"}}},
      {"LF and UTF-8, the mark not in the way of x",
       bom + "id;n\xC3\xA4me\n1;x\n",
       {"x"},
       1,
       kLfHint + kUtf8Hint,
       {{kInput, bom + "id;n\xC3\xA4me\r\n1;x\r\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    if (std::string(c.name) != "no table") dir.write(kInput, c.table);
    SplitResult result = run_split(dir, c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.both, result.out + c.err);
    EXPECT_EQ(result.out.find("talquin:"), std::string::npos);
    expect_pasted(dir, result.err, c.after);
  }
}

}  // namespace
