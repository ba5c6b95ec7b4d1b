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
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "harness/held_run.hpp"
#include "harness/pasted_commands.hpp"
#include "harness/split_run.hpp"
#include "harness/tool_run.hpp"

namespace {

// ------------------------------------------------------------ the hints' texts

std::string file_line(const std::string& file, const std::string& reason) {
  return "talquin: " + file + ": " + reason + "\n";
}
// The argument as it was probably meant, offered as a command.
std::string meant_lines(const std::string& meant) {
  return "talquin: the argument as it was probably meant:\n"
         "talquin:   talquin " +
         meant + "\n";
}
std::string help_hint(const std::string& argument) {
  return "talquin: '" + argument +
         "' is taken for a column name; for help, run:\n"
         "talquin:   talquin --help\n";
}
// The result files that a run taken for a column has written anew.
const std::string kThreeAnew = "TALQUIN.LOG, TALQUIN.OUT and TALQUIN.OUX";
const std::string kFourAnew = "TALQUIN.LOG, TALQUIN.OUT, TALQUIN.OUX and TALQUIN.TIT";
std::string anew_hint(const std::string& files) {
  return "talquin: like every run that looks for a column, it has written anew\n"
         "talquin: " +
         files + ": what an earlier run left in them is gone.\n";
}
const std::string kUsageHint =
    "talquin: no column is named; for the rules and an example of each, run:\n"
    "talquin:   talquin --help\n";
std::string case_hint(const std::string& name) {
  return "talquin: the table is always TALQUIN.INP, in capitals; " + name +
         " is here:\n"
         "talquin:   mv " +
         name + " TALQUIN.INP\n";
}
const std::string kLfHint =
    "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
    "talquin: a CR before every LF converts it:\n"
    "talquin:   sed -i 's/$/\\r/' TALQUIN.INP\n";
// A comma- or tab-separated table, its conversion by way of `aside`.
std::string separator_hint(bool tabs, const std::string& aside) {
  return std::string("talquin: the header line holds no ';' but ") + (tabs ? "tabs" : "','") +
         ": TALQUIN.INP seems " + (tabs ? "tab" : "comma") +
         "-separated, and\n"
         "talquin: fields are cut at ';' alone.\n"
         "talquin: a conversion that keeps quoted fields whole, the table moved aside to " +
         aside +
         ":\n"
         "talquin:   mv TALQUIN.INP " +
         aside +
         "\n"
         "talquin:   python3 -c 'import csv,sys;c=dict(encoding=\"latin-1\",newline=\"\");"
         "r=csv.reader(open(sys.argv[1],**c)" +
         (tabs ? ",delimiter=\"\\t\"" : "") +
         ");csv.writer(open(\"TALQUIN.INP\",\"w\",**c),delimiter=\";\",lineterminator=\"\\r\\n\")"
         ".writerows(r)' " +
         aside + "\n";
}
const std::string kCommaHint = separator_hint(false, "TALQUIN.CSV");
const std::string kTabHint = separator_hint(true, "TALQUIN.TSV");
std::string padded_hint(const std::string& column, const std::string& name,
                        const std::string& meant) {
  return "talquin: no column is named '" + column + "', but '" + name +
         "' is: a name loses its blanks\n"
         "talquin: and quotes at its ends. The argument is one word, with no blanks around the "
         "rule.\n" +
         meant_lines(meant);
}
std::string column_word_hint(const std::string& column, const std::string& word,
                             const std::string& meant) {
  return "talquin: no column is named '" + column + "'; '" + word +
         "' is the name of a file here, but the whole\n"
         "talquin: argument is the rule, and the table is always TALQUIN.INP in the current "
         "directory.\n" +
         meant_lines(meant);
}
std::string named_file_hint(const std::string& word) {
  return "talquin: '" + word +
         "' is the name of a file here, but the argument names a column: the table\n"
         "talquin: is always TALQUIN.INP in the current directory.\n";
}
// `shown` as a sentence quotes the name, `word` as the command gives it.
std::string copy_file_hint(const std::string& shown, const std::string& word) {
  return "talquin: '" + shown +
         "' is the name of a file here, but the argument names a column: the table\n"
         "talquin: is always TALQUIN.INP in the current directory. Copy it to that name, then "
         "name a column:\n"
         "talquin:   cp " +
         word + " TALQUIN.INP\n";
}
// A file's name in the value, then what was probably meant.
std::string value_word_hint(const std::string& value, const std::string& word,
                            const std::string& meant) {
  return "talquin: every record failed: the value '" + value + "' holds '" + word +
         "', the name of a file here;\n"
         "talquin: the whole argument is the rule, and the table is always TALQUIN.INP in the "
         "current directory.\n" +
         meant_lines(meant);
}
// Quotes ("quotes") or blanks ("blanks") at the value's ends, then what
// was probably meant.
std::string value_ends_hint(const std::string& value, const std::string& what,
                            const std::string& meant) {
  return "talquin: every record failed: the value '" + value + "' keeps its " + what +
         ", which a field loses.\n" + meant_lines(meant);
}
std::string not_equal_hint(const std::string& column, const std::string& meant) {
  return "talquin: no column is named '" + column +
         "': the rule that a field must not be the value\n"
         "talquin: is '=' alone (column=value).\n" +
         meant_lines(meant);
}
std::string too_long_hint(const std::string& line) {
  return "talquin: TALQUIN.INP: line " + line +
         " is longer than 32,766 bytes, the longest line talquin reads.\n";
}

// ------------------------------------------------------------ the cases

using Setup = std::function<void(const Workdir&)>;

struct SlipCase {
  const char* name;
  const char* table;  // TALQUIN.INP's bytes; nullptr: no table
  std::vector<std::string> args;
  int status;
  std::string err;
  Setup setup = nullptr;  // more in the directory: files, links, a lock
  // What the directory's files hold once the hint's commands are pasted
  // (pasted_commands.hpp); empty for a hint that offers none.
  std::vector<FileBytes> after = {};
  RunSetting setting = {};  // more of the environment, limits: for both runs
};

// Locks that a case holds in the test process while both of its runs run.
std::vector<int> g_held_locks;

Setup with_file(const std::string& name) {
  return [name](const Workdir& dir) { dir.write(name, "some bytes\n"); };
}
Setup with_directory(const std::string& name) {
  return [name](const Workdir& dir) { ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0); };
}
Setup with_link(const std::string& name, const std::string& target) {
  return [name, target](const Workdir& dir) {
    ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
  };
}
Setup with_hard_link(const std::string& name, const std::string& target) {
  return [name, target](const Workdir& dir) {
    ASSERT_EQ(link(dir.file(target).c_str(), dir.file(name).c_str()), 0);
  };
}
Setup with_lock(const std::string& name) {
  return [name](const Workdir& dir) {
    int held = open(dir.file(name).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    g_held_locks.push_back(held);
  };
}
Setup both(Setup first, Setup second) {
  return [first, second](const Workdir& dir) {
    first(dir);
    second(dir);
  };
}

void prepare(const Workdir& dir, const SlipCase& c) {
  if (c.table) dir.write(kInput, c.table);
  if (c.setup) c.setup(dir);
}

// The regular files of the directory and their bytes (a link or a
// directory by its name alone: a link may lead to a device).
std::vector<std::pair<std::string, std::string>> directory_bytes(const Workdir& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& name : files_of(dir)) {
    struct stat st;
    bool regular = lstat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    files.emplace_back(name, regular ? mask_stamp(dir.read(name)) : std::string("(not a file)"));
  }
  return files;
}

// Plain ASCII lines that each begin "talquin: ", none beyond a few hundred
// bytes, whatever bytes the table and the argument hold.
void expect_hint_lines(const std::string& err) {
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "no LF at the end: " << visible(err);
    std::string line = err.substr(at, end - at);
    EXPECT_EQ(line.rfind("talquin: ", 0), 0u) << visible(line);
    EXPECT_LE(line.size(), 320u) << visible(line);
    for (char c : line) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7F)
          << "byte " << int(static_cast<unsigned char>(c)) << " in " << visible(line);
    }
    at = end + 1;
  }
}

void expect_case(const SlipCase& c) {
  SCOPED_TRACE(c.name);
  Workdir with_hints, without_hints;
  LinkGuard guard_with(with_hints), guard_without(without_hints);
  prepare(with_hints, c);
  prepare(without_hints, c);
  SplitResult hinted = run_split(with_hints, c.args, TALQUIN_BINARY, c.setting);
  SplitResult plain = run_split(without_hints, c.args, TALQUIN_NO_HINTS_BINARY, c.setting);
  for (int held : g_held_locks) close(held);
  g_held_locks.clear();

  EXPECT_EQ(hinted.status, c.status);
  EXPECT_EQ(hinted.status, plain.status);
  EXPECT_EQ(hinted.out, plain.out) << visible(hinted.out);
  EXPECT_EQ(directory_bytes(with_hints), directory_bytes(without_hints));
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(hinted.err, c.err);
  // After everything else the run wrote.
  EXPECT_EQ(hinted.both, hinted.out + c.err);
  expect_hint_lines(hinted.err);
  expect_pasted(with_hints, hinted.err, c.after);
}

const char* const kCities = "id;name;city\r\n1;Anna;Bonn\r\n2;Bernd;Berlin\r\n3;Clara;\"BONN\"\r\n";
// TALQUIN.OUT after `talquin city==bonn` on kCities.
const std::string kBonnKept = "id;name;city\r\n1;Anna;Bonn\r\n3;Clara;\"BONN\"\r\n";

// A comma- or tab-separated table: the column is not found, and with " /q"
// the last (the only) column fails in every record. The conversion moves
// the table aside and writes it back with ';'.
TEST(Hints, TheTableSeemsCutByAnotherSeparator) {
  const char* const comma_table = "id,name,city\r\n1,\"Becker, Anna\",Bonn\r\n";
  const std::vector<SlipCase> cases = {
      {"comma-separated",
       comma_table,
       {"city==bonn"},
       1,
       kCommaHint,
       nullptr,
       {{kInput, "id;name;city\r\n1;Becker, Anna;Bonn\r\n"}, {"TALQUIN.CSV", comma_table}}},
      {"comma-separated, LF line ends: first the line ends, then the separator",
       "id,name,city\n1,Anna,Bonn\n",
       {"city==bonn"},
       1,
       kLfHint + kCommaHint,
       nullptr,
       {{kInput, "id;name;city\r\n1;Anna;Bonn\r\n"},
        {"TALQUIN.CSV", "id,name,city\r\n1,Anna,Bonn\r\n"}}},
      {"comma-separated with /q: every record fails, status 0",
       "id,name,city\r\n1,Anna,Bonn\r\n2,Bernd,Bonn\r\n",
       {"city==bonn", "/q"},
       0,
       kCommaHint,
       nullptr,
       {{kInput, "id;name;city\r\n1;Anna;Bonn\r\n2;Bernd;Bonn\r\n"}}},
      {"tab-separated",
       "id\tname\tcity\r\n1\tAnna\tBonn\r\n",
       {"city"},
       1,
       kTabHint,
       nullptr,
       {{kInput, "id;name;city\r\n1;Anna;Bonn\r\n"},
        {"TALQUIN.TSV", "id\tname\tcity\r\n1\tAnna\tBonn\r\n"}}},
      {"more tabs than commas",
       "id\tname, first\tcity\r\n",
       {"city"},
       1,
       kTabHint,
       nullptr,
       {{kInput, "id;name, first;city\r\n"}}},
      {"more commas than tabs",
       "id,name\tfirst,city\r\n",
       {"city"},
       1,
       kCommaHint,
       nullptr,
       {{kInput, "id;name\tfirst;city\r\n"}}},
      {"TALQUIN.CSV is taken: the table goes aside to TALQUIN-2.CSV",
       comma_table,
       {"city==bonn"},
       1,
       separator_hint(false, "TALQUIN-2.CSV"),
       with_file("TALQUIN.CSV"),
       {{kInput, "id;name;city\r\n1;Becker, Anna;Bonn\r\n"},
        {"TALQUIN.CSV", "some bytes\n"},
        {"TALQUIN-2.CSV", comma_table}}},
      {"no python3 on the PATH: no command",
       comma_table,
       {"city==bonn"},
       1,
       "talquin: the header line holds no ';' but ',': TALQUIN.INP seems comma-separated, and\n"
       "talquin: fields are cut at ';' alone.\n"
       "talquin: convert it with a tool that keeps quoted fields whole, such as Python's csv "
       "module.\n",
       nullptr,
       {},
       {{"PATH=/nowhere"}, {}}},
      {"a ';' in the header: no hint", "id;name,first;city\r\n1;a;b\r\n", {"town"}, 1, ""},
      {"neither ',' nor a tab: no hint", "id city\r\n1 a\r\n", {"city"}, 1, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// The argument as it was probably meant, when the column name has blanks or
// quotes at its ends and the name without them is in the header line.
TEST(Hints, AColumnNameWithBlanksOrQuotesAtItsEnds) {
  const std::vector<SlipCase> cases = {
      {"blanks around the rule",
       kCities,
       {"city", "==", "bonn"},
       1,
       padded_hint("city ", "city", "city==bonn"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a blank before the rule",
       kCities,
       {"city ==bonn"},
       1,
       padded_hint("city ", "city", "city==bonn"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"the argument quoted as typed, capitals and all",
       kCities,
       {"City", "==", "Bonn"},
       1,
       padded_hint("City ", "City", "City==Bonn"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a blank before /q: the last column is checked",
       kCities,
       {"city ", "/q"},
       0,
       padded_hint("city ", "city", "city /q"),
       nullptr,
       {{kKept, kCities}}},
      {"quotes around the name",
       kCities,
       {"\"city\"==bonn"},
       1,
       padded_hint("\"city\"", "city", "city==bonn"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a value of two words, quoted for the shell",
       kCities,
       {"city", "==", "new", "york"},
       1,
       padded_hint("city ", "city", "'city==new york'"),
       nullptr,
       {{kKept, "id;name;city\r\n"},
        {kRejected, "1;Anna;Bonn\r\n2;Bernd;Berlin\r\n3;Clara;\"BONN\"\r\n"}}},
      {"a quote in the value, quoted for the shell",
       kCities,
       {"city", "==", "o'neil"},
       1,
       padded_hint("city ", "city", "'city==o'\\''neil'"),
       nullptr,
       {{kKept, "id;name;city\r\n"},
        {kLog,
         "Searching for column \"city\".\r\n\r\n1;Anna;Bonn\r\n\r\n"
         "2;Bernd;Berlin\r\n\r\n3;Clara;\"BONN\"\r\n\r\n\r\n"
         "MM-DD-YYYY HH:MM:SS\r\n"}}},
      {"a blank and a rule of =",
       kCities,
       {"city =bonn"},
       1,
       padded_hint("city ", "city", "city=bonn"),
       nullptr,
       {{kKept, "id;name;city\r\n2;Bernd;Berlin\r\n"}}},
      {"a byte beyond ASCII: a word that bash reads back as the same bytes",
       "id;city\r\n1;K\xC3\xB6ln\r\n2;Bonn\r\n",
       {"city", "==K\xC3\xB6ln"},
       1,
       padded_hint("city ", "city", "$'city==K\\xC3\\xB6ln'"),
       nullptr,
       {{kKept, "id;city\r\n1;K\xC3\xB6ln\r\n"}}},
      {"letters beyond ASCII in the name: not they were in the way, the blank was",
       "id;n\xC3\xA4me\r\n1;x\r\n",
       {"N\xC3\xA4me", "==x"},
       1,
       padded_hint("N\\xC3\\xA4me ", "N\\xC3\\xA4me", "$'N\\xC3\\xA4me==x'"),
       nullptr,
       {{kKept, "id;n\xC3\xA4me\r\n1;x\r\n"}}},
      {"the name without its blank is not there either: no hint", kCities, {"town ==x"}, 1, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// `column!=value`: '=' alone is the rule "not equal".
TEST(Hints, NotEqualWrittenAsInOtherLanguages) {
  const std::string kept_but_bonn = "id;name;city\r\n2;Bernd;Berlin\r\n";
  const std::vector<SlipCase> cases = {
      {"city!=bonn",
       kCities,
       {"city!=bonn"},
       1,
       not_equal_hint("city!", "city=bonn"),
       nullptr,
       {{kKept, kept_but_bonn}}},
      {"as typed, with blanks around and /q: the last column is checked",
       kCities,
       {"City", "!=", "Bonn", "/q"},
       0,
       not_equal_hint("City !", "City=Bonn /q"),
       nullptr,
       {{kKept, kept_but_bonn}}},
      {"no such column without the '!' either: no hint", kCities, {"town!=bonn"}, 1, ""},
      {"a column named with its '!': no hint", "id;city!\r\n1;bonn\r\n", {"city!=bonn"}, 0, ""},
      {"== after the '!' is another rule: no hint", kCities, {"city!==bonn"}, 1, ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// A file's name after the rule or in its place: the whole argument is the
// rule, and the table is always TALQUIN.INP.
TEST(Hints, AFileNameInTheArgument) {
  const std::vector<SlipCase> cases = {
      {"a file name after the rule",
       kCities,
       {"city==bonn", "data.csv"},
       0,
       value_word_hint("bonn data.csv", "data.csv", "city==bonn"),
       with_file("data.csv"),
       {{kKept, kBonnKept}}},
      {"the name in capitals, quoted as typed",
       kCities,
       {"city==bonn", "Data.CSV"},
       0,
       value_word_hint("bonn Data.CSV", "Data.CSV", "city==bonn"),
       with_file("Data.CSV"),
       {{kKept, kBonnKept}}},
      {"the table's own name after the rule, the value in capitals",
       kCities,
       {"city==BONN", "TALQUIN.INP"},
       0,
       value_word_hint("BONN TALQUIN.INP", "TALQUIN.INP", "city==BONN"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a file name after the rule and /q",
       kCities,
       {"city==bonn", "data.csv", "/q"},
       0,
       value_word_hint("bonn data.csv", "data.csv", "city==bonn /q"),
       with_file("data.csv"),
       {{kKept, kBonnKept}}},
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
      {"every record failed under =, each field the value as typed: no hint",
       "id;city\r\n1;bonn data.csv\r\n",
       {"city=bonn", "data.csv"},
       0,
       "",
       with_file("data.csv")},
      {"every record failed under ===, each field holding the value: no hint",
       "id;city\r\n1;in bonn data.csv\r\n",
       {"city===bonn", "data.csv"},
       0,
       "",
       with_file("data.csv")},
      {"a file name after the column",
       kCities,
       {"city", "data.csv"},
       1,
       column_word_hint("city data.csv", "data.csv", "city"),
       with_file("data.csv"),
       {{kKept, kCities}}},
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
       file_line(kInput, "No such file or directory") + copy_file_hint("data.csv", "data.csv"),
       with_file("data.csv"),
       {{kInput, "some bytes\n"}}},
      {"a file name as the column, the table a directory: no cp into it",
       nullptr,
       {"data.csv"},
       2,
       file_line(kInput, "Is a directory") + named_file_hint("data.csv"),
       both(with_directory(kInput), with_file("data.csv"))},
      {"a file name beyond ASCII as the column, no table",
       nullptr,
       {"d\xC3\xA4ta.csv"},
       2,
       file_line(kInput, "No such file or directory") +
           copy_file_hint("d\\xC3\\xA4ta.csv", "$'d\\xC3\\xA4ta.csv'"),
       with_file("d\xC3\xA4ta.csv"),
       {{kInput, "some bytes\n"}}},
  };
  for (const auto& c : cases) expect_case(c);
}

// Quotes or blanks at the value's ends, which a field never has after its
// cleaning, and every record failed under ==. Under = and === every record
// failing says the fields were, or held, the value as typed: no hint.
TEST(Hints, AValueWithQuotesOrBlanksAtItsEnds) {
  const std::vector<SlipCase> cases = {
      {"the value in quotes",
       kCities,
       {"city==\"bonn\""},
       0,
       value_ends_hint("\"bonn\"", "quotes", "city==bonn"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a quote at one end",
       kCities,
       {"city==\"bonn"},
       0,
       value_ends_hint("\"bonn", "quotes", "city==bonn"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a blank before /q",
       kCities,
       {"city==bonn ", "/q"},
       0,
       value_ends_hint("bonn ", "blanks", "city==bonn /q"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"quotes and a blank: one slip, the quotes",
       kCities,
       {"city==\"bonn\" ", "/q"},
       0,
       value_ends_hint("\"bonn\" ", "quotes", "city==bonn /q"),
       nullptr,
       {{kKept, kBonnKept}}},
      {"a blank after ==, a value beyond ASCII as typed",
       "id;city\r\n1;K\xC3\xB6ln\r\n2;Bonn\r\n",
       {"city==", "K\xC3\xB6ln"},
       0,
       value_ends_hint(" K\\xC3\\xB6ln", "blanks", "$'city==K\\xC3\\xB6ln'"),
       nullptr,
       {{kKept, "id;city\r\n1;K\xC3\xB6ln\r\n"}}},
      // DEL and bytes from 80h on: \xNN in the sentence, $'...' in the
      // command, whatever a terminal would make of the bytes themselves.
      {"a blank after ==, a DEL and a Latin-1 byte in the value",
       "id;city\r\n1;a\x7F\xE9"
       "b\r\n2;Bonn\r\n",
       {"city==",
        "a\x7F\xE9"
        "b"},
       0,
       value_ends_hint(" a\\x7F\\xE9b", "blanks", "$'city==a\\x7F\\xE9b'"),
       nullptr,
       {{kKept,
         "id;city\r\n1;a\x7F\xE9"
         "b\r\n"}}},
      {"a record passes: no hint",
       "id;city\r\n1;\"\"bonn\"\"\r\n2;x\r\n",
       {"city==\"bonn\""},
       0,
       ""},
      {"no records: no hint", "id;city\r\n", {"city==\"bonn\""}, 0, ""},
      {"quotes in the value of ===: nothing failed, no hint", kCities, {"city===\"x\""}, 0, ""},
      {"quotes in the value of ===, every field holding them: no hint",
       "id;note\r\n1;say \"hi\" now\r\n2;\"hi\" there\r\n",
       {"note===\"hi\""},
       0,
       ""},
      {"quotes in the value of =, every field the value: no hint",
       "id;city\r\n1;\"\"bonn\"\"\r\n2;\"\"BONN\"\"\r\n",
       {"city=\"bonn\""},
       0,
       ""},
  };
  for (const auto& c : cases) expect_case(c);
}

// A failure report names neither file nor reason; the hint names both, as
// strerror words the reason.
TEST(Hints, EveryFileFailureNamesTheFileAndTheReason) {
  const std::vector<SlipCase> cases = {
      {"no table", nullptr, {"city==bonn"}, 2, file_line(kInput, "No such file or directory")},
      {"the table in small letters",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "No such file or directory") + case_hint("talquin.inp"),
       with_file("talquin.inp"),
       {{kInput, "some bytes\n"}}},
      {"two names in other cases: the first in byte order",
       nullptr,
       {"city==bonn"},
       2,
       file_line(kInput, "No such file or directory") + case_hint("Talquin.inp"),
       both(with_file("talquin.inp"), with_file("Talquin.inp")),
       {{kInput, "some bytes\n"}, {"talquin.inp", "some bytes\n"}}},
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

// A line beyond the longest a line can be ends the run with report 5, which
// names no file and no line: the hint names both, and the limit, whichever
// way the pass reads the table (on threads, or by the line reader alone
// where no thread can start).
TEST(Hints, ALineTooLongIsNamedWithTheLimit) {
  const std::string long_line(40000, 'x');
  const std::string second = "id;city\r\n1;" + long_line + "\r\n";
  const std::string header = long_line + "\r\n1;x\r\n";
  std::string far_on = "id;city\r\n";
  for (int i = 1; i <= 100000; ++i) far_on += std::to_string(i % 10) + ";bonn\r\n";
  far_on += "9;" + long_line + "\r\n1;bonn\r\n";
  const std::string lf_table = "id;city\n" + std::string(40000, 'y') + "\n";
  const std::string longest = "id;city\r\n1;" + std::string(32764, 'x') + "\r\n";
  RunSetting no_thread;
  no_thread.limits.threads_refused = true;
  std::vector<RunSetting> settings = {RunSetting{}};
  // The thread sanitizer needs a thread of its own.
  if (tool_sanitizer() != Sanitizer::Thread) settings.push_back(no_thread);
  for (const RunSetting& setting : settings) {
    SCOPED_TRACE(setting.limits.threads_refused ? "no thread" : "threads");
    const std::vector<SlipCase> cases = {
        {"the second line", second.c_str(), {"city"}, 2, too_long_hint("2"), nullptr, {}, setting},
        {"the header line", header.c_str(), {"city"}, 2, too_long_hint("1"), nullptr, {}, setting},
        {"a hundred thousand lines on, many stretches on",
         far_on.c_str(),
         {"city==bonn"},
         2,
         too_long_hint("100,002"),
         nullptr,
         {},
         setting},
        {"an LF table, one line: its line ends too",
         lf_table.c_str(),
         {"city"},
         2,
         too_long_hint("1") + kLfHint,
         nullptr,
         {{kInput, "id;city\r\n" + std::string(40000, 'y') + "\r\n"}},
         setting},
        {"the longest line there may be: no hint",
         longest.c_str(),
         {"city"},
         0,
         "",
         nullptr,
         {},
         setting},
    };
    for (const auto& c : cases) expect_case(c);
  }
}

// A line that grows too long between the passes is met by the record pass,
// on threads where every result file is regular: the hint names it too. The
// run is held at the opening of the header file, a named pipe, between the
// survey and the record pass, while the table's short lines become one
// (beyond the block that the header scan has read already).
TEST(Hints, ALineTooLongMetByTheRecordPass) {
  std::string table = "id;city\r\n";
  for (int i = 1; i <= 9000; ++i) table += std::to_string(i % 10) + ";bonn\r\n";
  const std::size_t joined_from = table.size();
  for (int i = 0; i < 4000; ++i) table += "7;berlin\r\n";
  table += "8;bonn\r\n";
  // The same size: 40,000 bytes of four thousand lines, one line now.
  std::string joined = table;
  joined.replace(joined_from, 40000, std::string(39998, 'x') + "\r\n");
  ASSERT_EQ(joined.size(), table.size());
  std::vector<RunLimits> ways = {RunLimits{}};
  // The line reader alone where no thread can start (the thread sanitizer
  // needs one of its own).
  if (tool_sanitizer() != Sanitizer::Thread) ways.push_back(RunLimits{});
  if (ways.size() > 1) ways.back().threads_refused = true;
  for (const RunLimits& way : ways) {
    SCOPED_TRACE(way.threads_refused ? "no thread" : "threads");
    Workdir dir;
    dir.write(kInput, table);
    ASSERT_EQ(mkfifo(dir.file(kHeader).c_str(), 0644), 0);
    const int out = open(dir.file(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(dir.file(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const int pid = dir.start_into({"city==bonn"}, out, way, err);
    close(out);
    close(err);
    ASSERT_TRUE(sleeps_in(pid, {SYS_openat, SYS_open}));
    dir.write(kInput, joined);
    const int header = open(dir.file(kHeader).c_str(), O_RDONLY);
    ASSERT_GE(header, 0);
    char got[64];
    while (read(header, got, sizeof got) > 0) {
    }
    close(header);
    EXPECT_EQ(status_of_run(pid), 2);
    EXPECT_EQ(dir.read(".err"), too_long_hint("9,002"));
  }
}

TEST(Hints, AnUnreadableTableIsPermissionDenied) {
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
                   ASSERT_EQ(symlink("elsewhere", dir.file(kKept).c_str()), 0);
                   ASSERT_EQ(lchown(dir.file(kKept).c_str(), 65534, 65534), 0);
                 }});
  } else {
    GTEST_SKIP() << "needs root to make a link of another user";
  }
}

// A usual request for help that names no column of the table, or no table;
// the run has then written its result files anew, as for any column. And no
// argument at all: the usage, and where the rules are told.
TEST(Hints, AHelpRequestTakenForAColumn) {
  const auto earlier_results = [](const Workdir& dir) {
    for (const char* name : {kLog, kKept, kRejected, kHeader}) dir.write(name, "earlier\r\n");
  };
  const std::vector<FileBytes> unchanged = {{kInput, kCities}};
  const std::vector<SlipCase> cases = {
      {"-h", kCities, {"-h"}, 1, help_hint("-h") + anew_hint(kFourAnew), nullptr, unchanged},
      {"-H, quoted as typed",
       kCities,
       {"-H"},
       1,
       help_hint("-H") + anew_hint(kFourAnew),
       nullptr,
       unchanged},
      {"--HELP",
       kCities,
       {"--HELP"},
       1,
       help_hint("--HELP") + anew_hint(kFourAnew),
       nullptr,
       unchanged},
      {"-? over the files of an earlier run",
       kCities,
       {"-?"},
       1,
       help_hint("-?") + anew_hint(kFourAnew),
       earlier_results,
       {{kKept, "id;name;city\r\n"}, {kLog, ""}, {kRejected, ""}, {kInput, kCities}}},
      {"/?", kCities, {"/?"}, 1, help_hint("/?") + anew_hint(kFourAnew), nullptr, unchanged},
      {"help", kCities, {"help"}, 1, help_hint("help") + anew_hint(kFourAnew), nullptr, unchanged},
      {"--usage",
       kCities,
       {"--usage"},
       1,
       help_hint("--usage") + anew_hint(kFourAnew),
       nullptr,
       unchanged},
      {"--help /q: the last column is checked",
       kCities,
       {"--help", "/q"},
       0,
       help_hint("--help") + anew_hint(kFourAnew),
       nullptr,
       unchanged},
      {"-h, no table: no file written",
       nullptr,
       {"-h"},
       2,
       file_line(kInput, "No such file or directory") + help_hint("-h"),
       nullptr,
       {{kInput, ""}}},
      {"-h, an empty table: the header file not reached",
       "",
       {"-h"},
       2,
       help_hint("-h") + anew_hint(kThreeAnew),
       earlier_results,
       {{kHeader, "earlier\r\n"}, {kKept, ""}}},
      // A run that ends before its header scan for another reason has not
      // looked for the column: no word of help.
      {"-h, the table a directory: its failure alone",
       nullptr,
       {"-h"},
       2,
       file_line(kInput, "Is a directory"),
       with_directory(kInput)},
      {"help that names a column: no hint", "id;help\r\n1;x\r\n", {"help"}, 0, ""},
      {"-h with a rule: no hint", kCities, {"-h==x"}, 1, ""},
      {"no argument: the usage, and where the rules are told",
       kCities,
       {},
       1,
       kUsageHint,
       nullptr,
       unchanged},
      {"an argument of blanks is none", kCities, {"  "}, 1, kUsageHint, nullptr, unchanged},
      {"no argument and no table: nothing is opened",
       nullptr,
       {},
       1,
       kUsageHint,
       nullptr,
       {{kInput, ""}}},
  };
  for (const auto& c : cases) expect_case(c);
}

// A help request whose run is interrupted before its header scan (the table
// a named pipe with no writer yet): the column was never looked for, and no
// hint says anything of it.
TEST(Hints, NoHelpAfterAnInterruptionBeforeTheHeader) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, std::vector<std::string>{"city==bonn", "data.csv"}}) {
    SCOPED_TRACE(args[0]);
    Workdir dir;
    dir.write("data.csv", "id;city\r\n");
    ASSERT_EQ(mkfifo(dir.file(kInput).c_str(), 0644), 0);
    const int out = open(dir.file(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(dir.file(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    const int pid = dir.start_into(args, out, RunLimits{}, err);
    close(out);
    close(err);
    ASSERT_TRUE(sleeps_in(pid, {SYS_openat, SYS_open}));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(status_of_run(pid), 130);
    EXPECT_EQ(dir.read(".err"), "");
    unlink(dir.file(kInput).c_str());
  }
}

// Hints stay quiet where nothing suggests a slip.
TEST(Hints, NoneOnAnOrdinaryRun) {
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

// A command is offered only where it works: in a directory that takes no
// new file (the run's user may write the result files, not the directory),
// the hints say what to do without the mv, the sed -i, the conversion or
// the cp that would fail there.
TEST(Hints, NoCommandWhereItWouldNotWork) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user who cannot write the directory";
  constexpr int kUser = 65533;
  const auto closed_directory = [](const Workdir& dir) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const char* name : {kLog, kKept, kRejected, kHeader}) {
      dir.write(name, "");
      ASSERT_EQ(chown(dir.file(name).c_str(), kUser, kUser), 0);
    }
  };
  RunSetting as_user;
  as_user.limits.user = kUser;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string bom_table = bom + "id;city\r\n1;x\r\n";
  const std::vector<SlipCase> cases = {
      {"LF line ends",
       "id;city\n1;x\n",
       {"city"},
       1,
       "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
       "talquin: convert it first, with a CR before every LF.\n",
       closed_directory,
       {},
       as_user},
      {"commas",
       "id,name,city\r\n1,Anna,Bonn\r\n",
       {"city==bonn"},
       1,
       "talquin: the header line holds no ';' but ',': TALQUIN.INP seems comma-separated, and\n"
       "talquin: fields are cut at ';' alone.\n"
       "talquin: convert it with a tool that keeps quoted fields whole, such as Python's csv "
       "module.\n",
       closed_directory,
       {},
       as_user},
      {"the byte order mark",
       bom_table.c_str(),
       {"id"},
       1,
       "talquin: the first column name starts with a UTF-8 byte order mark (EF BB BF),\n"
       "talquin: which is part of that name here; save the table without it.\n",
       closed_directory,
       {},
       as_user},
      {"the table in small letters",
       nullptr,
       {"city"},
       2,
       file_line(kInput, "No such file or directory") +
           "talquin: the table is always TALQUIN.INP, in capitals; talquin.inp is here.\n",
       both(closed_directory, with_file("talquin.inp")),
       {},
       as_user},
      {"a file's name as the column, no table",
       nullptr,
       {"data.csv"},
       2,
       file_line(kInput, "No such file or directory") + named_file_hint("data.csv"),
       both(closed_directory, with_file("data.csv")),
       {},
       as_user},
  };
  for (const auto& c : cases) expect_case(c);
}

// sed cannot edit a named pipe: an LF table that is one gets the words
// without the command.
TEST(Hints, NoCommandForATableThatIsAPipe) {
  Workdir dir;
  TablePipe pipe(dir);
  const int out = open(dir.file(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(dir.file(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  Running run(dir.start_into({"city"}, out, RunLimits{}, err), dir.file(".out"));
  close(out);
  close(err);
  ASSERT_TRUE(pipe.pass(run, "id;city\n1;x\n"));  // the survey
  ASSERT_TRUE(pipe.pass(run, "id;city\n1;x\n"));  // the header scan, then the stop
  EXPECT_EQ(run.wait().status, 1);
  EXPECT_EQ(dir.read(".err"),
            "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
            "talquin: convert it first, with a CR before every LF.\n");
}

// The table's and the argument's bytes reach the terminal escaped and cut
// short: no control byte, no line of many kilobytes. A command is never cut
// short: one that would be too long is not offered.
TEST(Hints, HostileBytesAreShownEscapedAndBounded) {
  const std::string long_name(5000, 'x');
  const std::string long_table = "id;" + long_name + "\r\n1;a\r\n";
  const std::string shown_long = std::string(60, 'x') + "...";
  const std::vector<SlipCase> cases = {
      {"control bytes in the argument and the header",
       "id;ci\x1b[2Jty\\\r\n1;x\r\n",
       {"ci\x1b[2Jty\\", "==x"},
       1,
       padded_hint("ci\\x1B[2Jty\\ ", "ci\\x1B[2Jty\\", "$'ci\\x1B[2Jty\\\\==x'"),
       nullptr,
       {{kKept, "id;ci\x1b[2Jty\\\r\n1;x\r\n"}}},
      {"a huge name: no command",
       long_table.c_str(),
       {long_name, "==a"},
       1,
       "talquin: no column is named '" + shown_long + "', but '" + shown_long +
           "' is: a name loses its blanks\n"
           "talquin: and quotes at its ends. The argument is one word, with no blanks around the "
           "rule.\n"},
  };
  for (const auto& c : cases) expect_case(c);
}

// The conversion that the separator hint offers works: quoted fields stay
// whole, and the converted table is checked as a semicolon table.
TEST(Hints, TheOfferedConversionKeepsQuotedFieldsWhole) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  struct Case {
    const char* name;
    const char* table;
    const char* kept_name;  // the quoted field's name, whole
  };
  const std::vector<Case> cases = {
      {"commas", "id,name,city\n1,\"Becker, Anna\",Bonn\n2,Bernd,Berlin\n", "Becker, Anna"},
      {"tabs", "id\tname\tcity\n1\t\"Becker\tAnna\"\tBonn\n2\tBernd\tBerlin\n", "Becker\tAnna"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write(kInput, c.table);
    SplitResult hinted = run_split(dir, {"city==bonn"});
    // The LF hint's command first, then the conversion's.
    ASSERT_EQ(offered_commands(hinted.err).size(), 3u) << hinted.err;
    const std::string kept = std::string("id;name;city\r\n1;") + c.kept_name + ";Bonn\r\n";
    expect_pasted(dir, hinted.err, {{kInput, kept + "2;Bernd;Berlin\r\n"}});
    SplitResult checked = run_split(dir, {"city==bonn"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(dir.read(kKept), kept);
    EXPECT_EQ(dir.read(kRejected), "2;Bernd;Berlin\r\n");
  }
}

}  // namespace
