// The hints on standard error for a newcomer's slips and for the files that
// fail. Every case runs in two scratch directories made alike: once on the
// tool, once on talquin_no_hints (the same tool, its hints never written).
// Standard output, every result file and the exit status must be the same
// bytes in both; standard error must be exactly the hint, after everything
// else the run wrote, in lines of plain ASCII that begin "talquin: ".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "held_run.hpp"
#include "split_run.hpp"
#include "tool_run.hpp"

namespace {

// ------------------------------------------------------------ the hints' texts

std::string file_line(const std::string& file, const std::string& reason) {
  // The reason is compared as literal text, so the cases write out the wording that strerror gives
  // for the error the run is to meet.
  return "talquin: " + file + ": " + reason + "\n";
}
std::string help_hint(const std::string& argument) {
  // The argument is expected as the tool holds it, not as typed: -H comes back as -h, and a /q
  // after it is already cut off.
  return "talquin: '" + argument + "' is taken for a column name; for help, run: talquin --help\n";
}
std::string case_hint(const std::string& name) {
  // Follows the line about the missing table. The name goes in twice, the second time inside a
  // command to copy, so it must be the name exactly as it stands in the directory.
  return "talquin: the table is always TALQUIN.INP, in capitals; " + name +
         " is here:\n"
         "talquin:   mv " +
         name + " TALQUIN.INP\n";
}
// The doubled backslash leaves the two characters \r for sed to interpret. A real CR here would be
// a control byte, which expect_hint_lines rejects.
const std::string kLfHint =
    "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
    "talquin: convert it first, e.g. with unix2dos or sed 's/$/\\r/'.\n";
// The last three literals join into one line without a line end between them, because the command
// has to be copied whole; TheOfferedConversionKeepsQuotedFieldsWhole cuts it out up to the first
// LF. In the command, latin-1 maps every byte to one character and back, and the empty newline
// setting keeps Python from changing line ends, so the fields' bytes survive the conversion.
const std::string kCommaHint =
    "talquin: the header line holds no ';' but ',': TALQUIN.INP seems comma-separated, and\n"
    "talquin: fields are cut at ';' alone. A conversion that keeps quoted fields whole:\n"
    "talquin:   python3 -c 'import csv;c=dict(encoding=\"latin-1\",newline=\"\");"
    "csv.writer(open(1,\"w\",**c),delimiter=\";\",lineterminator=\"\\r\\n\")"
    ".writerows(csv.reader(open(0,**c)))' <table.csv >TALQUIN.INP\n";
// Differs from the comma form in the reader's delimiter and in the source name. The delimiter
// stays the two characters \t for Python to interpret, as a real tab would break the rule of plain
// ASCII lines.
const std::string kTabHint =
    "talquin: the header line holds no ';' but tabs: TALQUIN.INP seems tab-separated, and\n"
    "talquin: fields are cut at ';' alone. A conversion that keeps quoted fields whole:\n"
    "talquin:   python3 -c 'import csv;c=dict(encoding=\"latin-1\",newline=\"\");"
    "csv.writer(open(1,\"w\",**c),delimiter=\";\",lineterminator=\"\\r\\n\")"
    ".writerows(csv.reader(open(0,**c),delimiter=\"\\t\"))' <table.tsv >TALQUIN.INP\n";
std::string padded_hint(const std::string& column, const std::string& name,
                        const std::string& meant) {
  // The column is quoted with its blanks or quotes still on, the name without them. The last part
  // must come ready for the shell, with its own quoting where the rule needs it, since nothing is
  // added here.
  return "talquin: no column is named '" + column + "', but '" + name +
         "' is: a name loses its blanks\n"
         "talquin: and quotes at its ends. The argument is one word, with no blanks around the "
         "rule:\n"
         "talquin:   talquin " +
         meant + "\n";
}
std::string column_word_hint(const std::string& column, const std::string& word,
                             const std::string& meant) {
  // The column is all that stands before the operator, the word only the part of it that names a
  // file: for "city data.csv" the word is data.csv, and the rule that was meant is city.
  return "talquin: no column is named '" + column + "'; '" + word +
         "' is the name of a file here, but the whole\n"
         "talquin: argument is the rule, and the table is always TALQUIN.INP in the current "
         "directory:\n"
         "talquin:   talquin " +
         meant + "\n";
}
std::string named_file_hint(const std::string& word) {
  // Expected when the table is there. The argument is nothing but the file's name, so no column is
  // left from which a corrected command could be built.
  return "talquin: '" + word +
         "' is the name of a file here, but the argument names a column: the table\n"
         "talquin: is always TALQUIN.INP in the current directory.\n";
}
std::string copy_file_hint(const std::string& word) {
  // Expected when there is no table, after the line that reports it missing; only then does
  // copying the file to the table's name make sense.
  return "talquin: '" + word +
         "' is the name of a file here, but the argument names a column: the table\n"
         "talquin: is always TALQUIN.INP in the current directory. Copy it to that name, then "
         "name a column:\n"
         "talquin:   cp " +
         word + " TALQUIN.INP\n";
}
// The value's slip, then what was probably meant.
std::string value_hint(const std::string& slip, const std::string& meant) {
  // The slip is the middle of a sentence: it begins with the value in quotes and says what is odd
  // about it. The cases that expect this hint end with status 0, as failing records do not make
  // the run itself fail.
  return "talquin: every record failed: the value " + slip +
         ";\n"
         "talquin: the whole argument is the rule; the table is always TALQUIN.INP in the current "
         "directory:\n"
         "talquin:   talquin " +
         meant + "\n";
}

// ------------------------------------------------------------ the cases

using Setup = std::function<void(const Workdir&)>;

// One row of a test's table, run by expect_case. The last member has a default, so a row that
// needs nothing but the table and the arguments can leave it out.
struct SlipCase {
  const char* name;
  // An empty string is an empty table, which is not the same as none. The row keeps only the
  // pointer, so a table built at run time must outlive the row, and the text ends at its first
  // NUL.
  const char* table;  // TALQUIN.INP's bytes; nullptr: no table
  std::vector<std::string> args;
  int status;
  // The whole of standard error, byte for byte; an empty string demands that no hint comes.
  std::string err;
  Setup setup = nullptr;  // more in the directory: files, links, a lock
};

// Locks that a case holds in the test process while both of its runs run.
std::vector<int> g_held_locks;

// The name is captured by value, because the returned function runs long after this call's
// parameter is gone. The same holds for the other makers below.
Setup with_file(const std::string& name) {
  return [name](const Workdir& dir) { dir.write(name, "some bytes\n"); };
}
// A failed ASSERT inside such a function leaves only that function. The case is marked as failed,
// but its runs still take place.
Setup with_directory(const std::string& name) {
  return [name](const Workdir& dir) { ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0); };
}
// The target goes into the link as it stands, without the directory's path. A relative one is
// therefore looked up beside the link: "nowhere" leads to nothing, and a link to its own name is a
// loop.
Setup with_link(const std::string& name, const std::string& target) {
  return [name, target](const Workdir& dir) {
    ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
  };
}
// Unlike a symbolic link, this needs an existing target, so both names are given in full and the
// table must have been written before.
Setup with_hard_link(const std::string& name, const std::string& target) {
  return [name, target](const Workdir& dir) {
    ASSERT_EQ(link(dir.file(target).c_str(), dir.file(name).c_str()), 0);
  };
}
Setup with_lock(const std::string& name) {
  return [name](const Workdir& dir) {
    // The file is created if it is not there, so that the lock is in place before the run first
    // opens that name.
    int held = open(dir.file(name).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The lock lasts only as long as the descriptor is open, so it is handed on instead of closed
    // here; expect_case closes it after both runs.
    g_held_locks.push_back(held);
  };
}
// The first setup is finished before the second begins, so the second may build on what the first
// made.
Setup both(Setup first, Setup second) {
  return [first, second](const Workdir& dir) {
    first(dir);
    second(dir);
  };
}

void prepare(const Workdir& dir, const SlipCase& c) {
  // The table comes before the setup, which may need it: one case links TALQUIN.LOG to it, another
  // takes its permissions away.
  if (c.table) dir.write(kInput, c.table);
  if (c.setup) c.setup(dir);
}

// The regular files of the directory and their bytes (a link or a
// directory by its name alone: a link may lead to a device).
std::vector<std::pair<std::string, std::string>> directory_bytes(const Workdir& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : files_of(dir)) {
    struct stat st;
    // lstat looks at the link itself. With stat, a link to a regular file would count as that
    // file, and what stands behind a link is not to be read: /dev/full, for one, delivers zero
    // bytes without end.
    bool regular = lstat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    files.emplace_back(name, regular ? mask_stamp(dir.read(name)) : std::string("(not a file)"));
  }
  return files;
}

// Plain ASCII lines that each begin "talquin: ", none beyond a few hundred
// bytes, whatever bytes the table and the argument hold.
void expect_hint_lines(const std::string& err) {
  // Empty text passes, as the loop is never entered; cases without a hint rely on that.
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    // This must end the function. If it went on with npos, the step to the next line would wrap
    // around to 0 and the loop would never end.
    ASSERT_NE(end, std::string::npos) << "no LF at the end: " << visible(err);
    std::string line = err.substr(at, end - at);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(line.rfind("talquin: ", 0), 0u) << visible(line);
    EXPECT_LE(line.size(), 320u) << visible(line);
    for (char c : line) {
      // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they miss the
      // lower bound, as positive ones the upper. DEL, 0x7F, is ruled out too.
      EXPECT_TRUE(c >= 0x20 && c < 0x7F)
          << "byte " << int(static_cast<unsigned char>(c)) << " in " << visible(line);
    }
    at = end + 1;
  }
}

// Runs one row in two directories, one for each binary, and compares the runs with each other and
// with the row. What the two runs share can be wrong in both, so the status and the hint are also
// held against the row's own values.
void expect_case(const SlipCase& c) {
  SCOPED_TRACE(c.name);
  Workdir with_hints, without_hints;
  // Declared after the directories and therefore destroyed before them: the links are gone by the
  // time the directories are cleaned up.
  LinkGuard guard_with(with_hints), guard_without(without_hints);
  prepare(with_hints, c);
  prepare(without_hints, c);
  SplitResult hinted = run_split(with_hints, c.args, TALQUIN_BINARY);
  SplitResult plain = run_split(without_hints, c.args, TALQUIN_NO_HINTS_BINARY);
  // Only now, with both runs over, may the locks go. The list is emptied as well, or the next case
  // would close the same numbers again, which may by then belong to other files.
  for (int held : g_held_locks) close(held);
  g_held_locks.clear();

  EXPECT_EQ(hinted.status, c.status);
  EXPECT_EQ(hinted.status, plain.status);
  EXPECT_EQ(hinted.out, plain.out) << visible(hinted.out);
  EXPECT_EQ(directory_bytes(with_hints), directory_bytes(without_hints));
  // With nothing on standard error from the tool without hints, whatever the other one writes
  // there is the hint alone.
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(hinted.err, c.err);
  // After everything else the run wrote.
  EXPECT_EQ(hinted.both, hinted.out + c.err);
  expect_hint_lines(hinted.err);
}

// The city stands last, so a run with /q that does not find its column falls back on the cities.
// One city is in quotes and capitals, which a field loses before it is compared.
const char* const kCities = "id;name;city\r\n1;Anna;Bonn\r\n2;Bernd;Berlin\r\n3;Clara;\"BONN\"\r\n";

// A comma- or tab-separated table: the column is not found, and with " /q"
// the last (the only) column fails in every record.
TEST(Hints, TheTableSeemsCutByAnotherSeparator) {
  // A header without ';' is one single column, "id,name,city", so city is not found and the status
  // is 1. With /q that column is checked instead: "1,Anna,Bonn" is not bonn, every record fails,
  // and the status is 0. If both separators occur, the more frequent one decides: two tabs against
  // one comma give the tab hint. A single ';' in the header silences both. With LF line ends the
  // hint about them comes first.
  const std::vector<SlipCase> cases = {
      {"comma-separated",
       "id,name,city\r\n1,\"Becker, Anna\",Bonn\r\n",
       {"city==bonn"},
       1,
       kCommaHint},
      {"comma-separated, LF line ends",
       "id,name,city\n1,Anna,Bonn\n",
       {"city==bonn"},
       1,
       kLfHint + kCommaHint},
      {"comma-separated with /q: every record fails, status 0",
       "id,name,city\r\n1,Anna,Bonn\r\n2,Bernd,Bonn\r\n",
       {"city==bonn", "/q"},
       0,
       kCommaHint},
      {"tab-separated", "id\tname\tcity\r\n1\tAnna\tBonn\r\n", {"city"}, 1, kTabHint},
      {"more tabs than commas", "id\tname, first\tcity\r\n", {"city"}, 1, kTabHint},
      {"more commas than tabs", "id,name\tfirst,city\r\n", {"city"}, 1, kCommaHint},
      {"a ';' in the header: no hint", "id;name,first;city\r\n1;a;b\r\n", {"town"}, 1, ""},
      {"neither ',' nor a tab: no hint", "id city\r\n1 a\r\n", {"city"}, 1, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// The argument as it was probably meant, when the column name has blanks or
// quotes at its ends and the name without them is in the header line.
TEST(Hints, AColumnNameWithBlanksOrQuotesAtItsEnds) {
  // The words are joined by blanks: city, == and bonn become "city == bonn", whose column is "city
  // " with a blank. "city " and /q give "city  /q"; cutting the last three characters leaves "city
  // " again. In the corrected command a quote inside single quotes is written '\'': close, an
  // escaped quote, open again.
  const std::vector<SlipCase> cases = {
      {"blanks around the rule",
       kCities,
       {"city", "==", "bonn"},
       1,
       padded_hint("city ", "city", "city==bonn")},
      {"a blank before the rule",
       kCities,
       {"city ==bonn"},
       1,
       padded_hint("city ", "city", "city==bonn")},
      {"a blank before /q: the last column is checked",
       kCities,
       {"city ", "/q"},
       0,
       padded_hint("city ", "city", "city /q")},
      {"quotes around the name",
       kCities,
       {"\"city\"==bonn"},
       1,
       padded_hint("\"city\"", "city", "city==bonn")},
      {"a value of two words, quoted for the shell",
       kCities,
       {"city", "==", "new", "york"},
       1,
       padded_hint("city ", "city", "'city==new york'")},
      {"a quote in the value, quoted for the shell",
       kCities,
       {"city", "==", "o'neil"},
       1,
       padded_hint("city ", "city", "'city==o'\\''neil'")},
      {"a blank and a rule of =",
       kCities,
       {"city =bonn"},
       1,
       padded_hint("city ", "city", "city=bonn")},
      {"the name without its blank is not there either: no hint", kCities, {"town ==x"}, 1, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// A file's name after the rule or in its place: the whole argument is the
// rule, and the table is always TALQUIN.INP.
TEST(Hints, AFileNameInTheArgument) {
  // "city==bonn data.csv" has the value "bonn data.csv", and its last word names a file. The value
  // is shown lowered, the file's name in its capitals. A /q is cut off before the value is looked
  // at and put back into the corrected command. With = the records pass, as no city equals that
  // value, so the hint has no ground. A file name in the column's place ends with status 1, or
  // with 2 when the table is missing too.
  const std::vector<SlipCase> cases = {
      {"a file name after the rule",
       kCities,
       {"city==bonn", "data.csv"},
       0,
       value_hint("'bonn data.csv' holds 'data.csv', the name of a file here", "city==bonn"),
       with_file("data.csv")},
      {"the name in capitals (the argument's letters are lowered)",
       kCities,
       {"city==bonn", "Data.CSV"},
       0,
       value_hint("'bonn data.csv' holds 'Data.CSV', the name of a file here", "city==bonn"),
       with_file("Data.CSV")},
      {"a file name after the rule and /q",
       kCities,
       {"city==bonn", "data.csv", "/q"},
       0,
       value_hint("'bonn data.csv' holds 'data.csv', the name of a file here", "city==bonn /q"),
       with_file("data.csv")},
      {"no such file: no hint", kCities, {"city==bonn", "data.csv"}, 0, ""},
      {"a directory of that name: no hint",
       kCities,
       {"city==bonn", "data"},
       0,
       "",
       with_directory("data")},
      {"the value's first word names a file: no hint",
       kCities,
       {"city==data.csv"},
       0,
       "",
       with_file("data.csv")},
      {"a word with a slash: no hint",
       kCities,
       {"city==bonn", "./data.csv"},
       0,
       "",
       with_file("data.csv")},
      {"not every record failed (=): no hint",
       kCities,
       {"city=bonn", "data.csv"},
       0,
       "",
       with_file("data.csv")},
      {"a file name after the column",
       kCities,
       {"city", "data.csv"},
       1,
       column_word_hint("city data.csv", "data.csv", "city"),
       with_file("data.csv")},
      {"a file name as the column",
       kCities,
       {"data.csv"},
       1,
       named_file_hint("data.csv"),
       with_file("data.csv")},
      {"a file name as the column, no table",
       nullptr,
       {"data.csv"},
       2,
       file_line(kInput, "No such file or directory") + copy_file_hint("data.csv"),
       with_file("data.csv")},
  };
  for (const auto& c : cases) expect_case(c);
}

// Quotes or blanks at the value's ends, which a field never has after its
// cleaning, and every record failed.
TEST(Hints, AValueWithQuotesOrBlanksAtItsEnds) {
  // Blanks at the argument's end are trimmed, so a value can keep one only in front of /q:
  // "city==bonn  /q" loses its last three characters and leaves "bonn ". In the case where a
  // record passes, the field ""bonn"" loses one pair of quotes and equals the value "bonn" with
  // its quotes, so not every record failed.
  const std::vector<SlipCase> cases = {
      {"the value in quotes",
       kCities,
       {"city==\"bonn\""},
       0,
       value_hint("'\"bonn\"' keeps its quotes, a field loses them", "city==bonn")},
      {"a quote at one end",
       kCities,
       {"city==\"bonn"},
       0,
       value_hint("'\"bonn' keeps its quotes, a field loses them", "city==bonn")},
      {"a blank before /q",
       kCities,
       {"city==bonn ", "/q"},
       0,
       value_hint("'bonn ' keeps its blanks, a field loses them", "city==bonn /q")},
      {"quotes and a blank: one slip, the quotes",
       kCities,
       {"city==\"bonn\" ", "/q"},
       0,
       value_hint("'\"bonn\" ' keeps its quotes, a field loses them", "city==bonn /q")},
      {"a record passes: no hint",
       "id;city\r\n1;\"\"bonn\"\"\r\n2;x\r\n",
       {"city==\"bonn\""},
       0,
       ""},
      {"no records: no hint", "id;city\r\n", {"city==\"bonn\""}, 0, ""},
      {"quotes in the value of ===: nothing failed, no hint", kCities, {"city===\"x\""}, 0, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// A failure report names neither file nor reason; the hint names both, as
// strerror words the reason.
TEST(Hints, EveryFileFailureNamesTheFileAndTheReason) {
  // Of two names in other cases Talquin.inp wins, since T sorts before t in byte order.
  // /proc/self/mem can be opened but not read at its start, which makes the failure one of
  // reading; /dev/full opens as well and fails on writing. The hard link needs the table to exist
  // already. /dev/null behind two result names is no clash, though two names for one regular file
  // are. An empty table ends with status 2 but has no file to blame.
  const std::vector<SlipCase> cases = {
      {"no table", nullptr, {"city==bonn"}, 2, file_line(kInput, "No such file or directory")},
      {"the table in small letters",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "No such file or directory") + case_hint("talquin.inp"),
       with_file("talquin.inp")},
      {"two names in other cases: the first in byte order",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "No such file or directory") + case_hint("Talquin.inp"),
       both(with_file("talquin.inp"), with_file("Talquin.inp"))},
      {"a name that only looks alike",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "No such file or directory"),
       with_file("talquin.inp.txt")},
      {"a link to nowhere as the table: no rename",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "No such file or directory"),
       with_link(kInput, "nowhere")},
      {"a table that is a directory",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "Is a directory"),
       with_directory(kInput)},
      {"a table that cannot be read",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "Input/output error"),
       with_link(kInput, "/proc/self/mem")},
      {"a result name that is a directory",
       kCities,
       {"city==bonn"},
       2,
       file_line(kKept, "Is a directory"),
       with_directory(kKept)},
      {"a full disk",
       kCities,
       {"city==bonn"},
       2,
       file_line(kRejected, "No space left on device"),
       with_link(kRejected, "/dev/full")},
      {"two full files: two reports, a line each in their order",
       kCities,
       {"city==bonn"},
       2,
       file_line(kLog, "No space left on device") + file_line(kRejected, "No space left on device"),
       both(with_link(kLog, "/dev/full"), with_link(kRejected, "/dev/full"))},
      {"a loop of links",
       kCities,
       {"city==bonn"},
       2,
       file_line(kKept, "Too many levels of symbolic links"),
       with_link(kKept, kKept)},
      {"the same file as the table",
       kCities,
       {"city==bonn"},
       2,
       "talquin: TALQUIN.LOG: the same file as TALQUIN.INP, under another name (a link).\n",
       with_hard_link(kLog, kInput)},
      {"the same file as another result file",
       kCities,
       {"city==bonn"},
       2,
       "talquin: TALQUIN.OUX: the same file as TALQUIN.OUT, under another name (a link).\n",
       with_link(kRejected, kKept)},
      {"a result file that is the file standard output is written into",
       kCities,
       {"city==bonn"},
       2,
       "talquin: TALQUIN.OUX: the file that standard output or standard error is written "
       "into.\n",
       with_link(kRejected, "/dev/stdout")},
      {"a result file held by another run",
       kCities,
       {"city==bonn"},
       2,
       file_line(kLog, "Resource temporarily unavailable") +
           "talquin: another run of talquin (or another program) has locked TALQUIN.LOG; run again "
           "once it has ended.\n",
       with_lock(kLog)},
      {"a device behind two names: no failure, no hint",
       kCities,
       {"city==bonn"},
       0,
       "",
       both(with_link(kLog, "/dev/null"), with_link(kKept, "/dev/null"))},
      {"an empty table: no file failure", "", {"city"}, 2, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

TEST(Hints, AnUnreadableTableIsPermissionDenied) {
  // Permission bits do not stop root from reading, so the run would succeed and the case would
  // fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  expect_case({"an unreadable table",
               kCities,
               {"city==bonn"},
               2,
               file_line(kInput, "Permission denied"),
               [](const Workdir& dir) { chmod(dir.file(kInput).c_str(), 0); }});
}

TEST(Hints, AnotherUsersLinkIsNamedAsSuch) {
  if (geteuid() == 0) {
    expect_case({"a link of another user",
                 kCities,
                 {"city==bonn"},
                 2,
                 file_line(kKept, "Permission denied") +
                     "talquin: TALQUIN.OUT is, or leads through, a symbolic link of another "
                     "user, which is not followed.\n",
                 [](const Workdir& dir) {
                   // The target is never created; the link's owner alone has to be enough for the
                   // refusal.
                   ASSERT_EQ(symlink("elsewhere", dir.file(kKept).c_str()), 0);
                   // lchown changes the link itself. chown would follow it to the missing target
                   // and fail. The new owner only has to differ from the user who runs the test.
                   ASSERT_EQ(lchown(dir.file(kKept).c_str(), 65534, 65534), 0);
                 }});
  } else {
    GTEST_SKIP() << "needs root to make a link of another user";
  }
}

// A usual request for help that names no column of the table, or no table.
TEST(Hints, AHelpRequestTakenForAColumn) {
  // The column is compared after lowering, so -H is answered as -h. The hint needs the bare word:
  // "-h==x" carries a rule and gets none, and neither does help when the table has a column of
  // that name. Without a table the file's line comes first, then the hint.
  const std::vector<SlipCase> cases = {
      {"-h", kCities, {"-h"}, 1, help_hint("-h")},
      {"-H is -h lowered", kCities, {"-H"}, 1, help_hint("-h")},
      {"-?", kCities, {"-?"}, 1, help_hint("-?")},
      {"/?", kCities, {"/?"}, 1, help_hint("/?")},
      {"help", kCities, {"help"}, 1, help_hint("help")},
      {"--usage", kCities, {"--usage"}, 1, help_hint("--usage")},
      {"--help /q: the last column is checked", kCities, {"--help", "/q"}, 0, help_hint("--help")},
      {"-h, no table",
       nullptr,
       {"-h"},
       2,
       file_line(kInput, "No such file or directory") + help_hint("-h")},
      {"-h, an empty table", "", {"-h"}, 2, help_hint("-h")},
      {"help that names a column: no hint", "id;help\r\n1;x\r\n", {"help"}, 0, ""},
      {"-h with a rule: no hint", kCities, {"-h==x"}, 1, ""},
      {"no argument: the syntax, no hint", kCities, {}, 1, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// Hints stay quiet where nothing suggests a slip.
TEST(Hints, NoneOnAnOrdinaryRun) {
  // Each row comes close to a slip without being one: a value of two words of which neither names
  // a file, a column that is simply absent, and a quoted value after =, which no cleaned field
  // equals, so that no record fails.
  const std::vector<SlipCase> cases = {
      {"an ordinary run", kCities, {"city==bonn"}, 0, ""},
      {"every record fails, the value plain", kCities, {"city==paris"}, 0, ""},
      {"every record fails, a value of two words", kCities, {"city==bad godesberg"}, 0, ""},
      {"a column that is not there", kCities, {"town"}, 1, ""},
      {"a column not there, with /q", kCities, {"town /q"}, 0, ""},
      {"a quoted field passes a plain value", kCities, {"city=\"bonn\""}, 0, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// The table's and the argument's bytes reach the terminal escaped and cut
// short: no control byte, no line of many kilobytes.
TEST(Hints, HostileBytesAreShownEscapedAndBounded) {
  // This and the next string must live until the loop below is done, as the row for the huge name
  // keeps only a pointer to the table's bytes.
  const std::string long_name(5000, 'x');
  const std::string long_table = "id;" + long_name + "\r\n1;a\r\n";
  // Names are shown up to 60 characters and the corrected command up to 200, each then followed by
  // three dots. The column here is 5001 characters long, the name and the joining blank, and the
  // command without that blank would be 5003.
  const std::string shown_long = std::string(60, 'x') + "...";
  // The escape byte is expected as the four characters \x1B, while a backslash stays as it is. The
  // capital J turns small because the argument is lowered.
  const std::vector<SlipCase> cases = {
      {"control bytes in the argument and the header",
       "id;ci\x1b[2Jty\\\r\n1;x\r\n",
       {"ci\x1b[2Jty\\", "==x"},
       1,
       padded_hint("ci\\x1B[2jty\\ ", "ci\\x1B[2jty\\", "'ci\\x1B[2jty\\==x'")},
      {"a huge name",
       long_table.c_str(),
       {long_name, "==a"},
       1,
       padded_hint(shown_long, shown_long, std::string(200, 'x') + "...")},
  };
  for (const auto& c : cases) expect_case(c);
}

// The conversion that the separator hint offers works: quoted fields stay
// whole, and the converted table is checked as a semicolon table.
TEST(Hints, TheOfferedConversionKeepsQuotedFieldsWhole) {
  // The hint's command is really executed here, so the test is skipped where the shell finds no
  // python3.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  struct Case {
    const char* name;
    const char* table;
    const char* source;  // the name the hint's command reads
  };
  const std::vector<Case> cases = {
      {"commas", "id,name,city\n1,\"Becker, Anna\",Bonn\n2,Bernd,Berlin\n", "table.csv"},
      {"tabs", "id\tname\tcity\n1\t\"Becker\tAnna\"\tBonn\n2\tBernd\tBerlin\n", "table.tsv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write(kInput, c.table);
    SplitResult hinted = run_split(dir, {"city==bonn"});
    const std::string lead = "talquin:   ";
    // The search includes the program's name, because the hint about line ends comes first for
    // these LF tables and other hint lines may begin with the same lead.
    std::size_t at = hinted.err.find(lead + "python3 ");
    ASSERT_NE(at, std::string::npos) << hinted.err;
    std::string command = hinted.err.substr(at + lead.size());
    command = command.substr(0, command.find('\n'));
    // The command reads this name and writes TALQUIN.INP. The source has to be a separate file,
    // since the shell empties the target before Python starts.
    dir.write(c.source, c.table);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + command).c_str()), 0) << command;
    SplitResult checked = run_split(dir, {"city==bonn"});
    EXPECT_EQ(checked.status, 0);
    // Silence shows that both slips are mended: the table now has ';' between its fields and CR LF
    // at its line ends.
    EXPECT_EQ(checked.err, "");
    // The writer quotes a field only if it holds the new delimiter, a quote or a line end, so the
    // name comes out bare with its comma or tab inside. Position 6 is the first letter after
    // "table.", c for the comma file and t for the tab file.
    EXPECT_EQ(dir.read(kKept), std::string("id;name;city\r\n1;Becker") +
                                   (c.source[6] == 'c' ? ", " : "\t") + "Anna;Bonn\r\n");
    // The rejected record stands alone; the header line goes only into the file of the kept ones.
    EXPECT_EQ(dir.read(kRejected), "2;Bernd;Berlin\r\n");
  }
}

}  // namespace
