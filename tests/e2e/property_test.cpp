// Nothing lost, nothing invented: over many generated tables and arguments,
// every record line of the table ends up in exactly one of the kept and the
// rejected file, in input order and unchanged; the check log repeats the
// rejected ones; the console agrees with the files.
//
// The expectations come from a second, deliberately plain model of what a
// line is and of the rule (model.hpp, which the fuzz targets use too),
// sharing no code with the tool. The model also predicts how the run ends
// (a normal end, a stop, a failure) and the whole console output.
//
// The seed is fixed; TALQUIN_PROPERTY_SEED and TALQUIN_PROPERTY_CASES
// override it and the number of cases when exploring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "expected/model.hpp"
#include "harness/tool_run.hpp"

namespace {

constexpr char CR = '\r', LF = '\n', NUL = '\0', MARK = '\x1A';

// ---------------------------------------------------------------------------
// The model.

using model::cleaned;
using model::find_in;
using model::lowered;
using model::trimmed;

// The fields of a header line, cut at every ";" and cleaned.
std::vector<std::string> header_fields(const std::string& header) {
  std::vector<std::string> fields;
  std::string rest = header;
  for (;;) {
    std::size_t at = rest.find(';');
    if (at == std::string::npos) {
      fields.push_back(cleaned(rest));
      return fields;
    }
    fields.push_back(cleaned(rest.substr(0, at)));
    rest = rest.substr(at + 1);
  }
}

enum class Mode { Filled, Equal, NotEqual, NotContain };

struct Rule {
  bool empty_argument = false;
  std::string argument;  // after the " /q" cut, as the checking line shows it
  std::string column, value;
  Mode mode = Mode::Filled;
  bool quiet = false;
};

Rule model_rule(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) tail += (i ? " " : "") + words[i];
  Rule rule;
  std::string argument = lowered(trimmed(lowered(model::command_text(tail))));
  if (argument.empty()) {
    rule.empty_argument = true;
    return rule;
  }
  if (argument.size() >= 3 && argument.compare(argument.size() - 3, 3, " /q") == 0) {
    argument.resize(argument.size() - 3);
    rule.quiet = true;
  }
  rule.argument = argument;
  std::size_t p1 = find_in(argument, "="), p2 = 0, p3 = 0;
  if (p1 > 0) p2 = find_in(argument, "==");
  if (p2 > 0) p3 = find_in(argument, "===");
  std::size_t at = 0, skip = 0;
  if (p1 == 0) {
    rule.mode = Mode::Filled;
    rule.column = argument;
    return rule;
  }
  if (p2 == 0) {
    rule.mode = Mode::NotEqual, at = p1, skip = 1;
  } else if (p3 == 0) {
    rule.mode = Mode::Equal, at = p2, skip = 2;
  } else {
    rule.mode = Mode::NotContain, at = p3, skip = 3;
  }
  rule.column = argument.substr(0, at - 1);
  rule.value = at - 1 + skip < argument.size() ? argument.substr(at - 1 + skip) : "";
  return rule;
}

bool model_fails(const std::string& field, const Rule& rule) {
  const std::string test = lowered(field);
  switch (rule.mode) {
    case Mode::Filled: return test.empty();
    case Mode::Equal: return test != rule.value;
    case Mode::NotEqual: return test == rule.value;
    case Mode::NotContain: return find_in(test, rule.value) > 0;
  }
  return false;
}

// The console on a redirected standard output, 80 columns wide: an item that
// does not fit behind what the line holds goes to a new line; CR and LF in
// an item are written as CR LF.
class Console {
 public:
  void item(const std::string& bytes, bool end_line) {
    if (column_ > 0 && column_ + bytes.size() > 80) line_end();
    for (char c : bytes) {
      if (c == CR || c == LF) {
        line_end();
      } else {
        out_ += c;
        ++column_;
      }
    }
    if (end_line) line_end();
  }
  void line(const std::string& text) { item(text, true); }
  void counted(const std::string& first, std::size_t count, const std::string& last) {
    item(first, false);
    item(" " + std::to_string(count) + " ", false);
    item(last, true);
  }
  // Reports go out by their own path: the console's column does not move.
  void raw(const std::string& bytes) { out_ += bytes; }
  const std::string& out() const { return out_; }

 private:
  void line_end() {
    out_ += "\r\n";
    column_ = 0;
  }
  std::string out_;
  std::size_t column_ = 0;
};

struct Prediction {
  int status = 0;
  std::string console;  // report places masked
  bool files_made = true;
  bool header_written = true;  // TALQUIN.TIT exists
  std::string kept, rejected, header_file;
  std::string search;            // the log's first two lines
  std::string log_before_stamp;  // the log up to its time stamp line
  bool log_stamped = true;
  std::vector<std::size_t> failing;  // record numbers
  std::vector<std::string> records;
};

Prediction predict(const std::string& table, const std::vector<std::string>& words) {
  Prediction p;
  Console con;
  con.raw(kBanner);
  const Rule rule = model_rule(words);
  if (rule.empty_argument) {
    con.line("Syntax: TALQUIN column [/q]");
    con.line("column is the column name.");
    con.line("Using /q TALQUIN stops not during errors.");
    con.raw(kStopReport);
    p.status = 1;
    p.files_made = false;
    p.console = con.out();
    return p;
  }
  con.item("Checking column '", false);
  con.item(rule.argument + "'.", true);
  con.line("Column: " + rule.column);
  con.line("Value: " + rule.value);
  con.line("The file 'TALQUIN.INP' is in checking...");

  const std::vector<std::string> lines = model::lines_of(table);
  std::size_t most = 0, least = 9999;
  for (const std::string& line : lines) {
    std::size_t separators = 0;
    for (char c : line) separators += c == ';';
    most = std::max(most, separators);
    least = std::min(least, separators);
  }
  con.counted("Maximum of", most + 1, "columns.");
  con.counted("Minimum of", least + 1, "columns.");
  con.counted("A sum of", lines.size(), "lines.");

  if (lines.empty()) {  // the header line is read past the end
    con.raw(masked_report("Eingabe nach Dateiende"));
    p.status = 2;
    p.header_written = false;
    p.log_stamped = false;
    p.console = con.out();
    return p;
  }
  const std::string& header = lines[0];
  p.kept = header + "\r\n";
  p.header_file = header + "\r\n";
  const std::vector<std::string> names = header_fields(header);
  std::size_t index = 0;
  for (std::size_t k = 0; k < names.size() && index == 0; ++k) {
    if (lowered(names[k]) == rule.column) index = k + 1;
  }
  if (index > 0) {
    con.item("Sorting by column", false);
    con.item(" " + std::to_string(index) + " ", true);
  } else {
    con.line("Column '" + rule.column + "' not found.");
    if (!rule.quiet) {
      con.raw(kStopReport);
      p.status = 1;
      p.log_stamped = false;
      p.console = con.out();
      return p;
    }
    index = names.size();
  }

  p.search = "Searching for column \"" + rule.column + "\".\r\n\r\n";
  p.log_before_stamp = p.search;
  p.records.assign(lines.begin() + 1, lines.end());
  for (std::size_t r = 1; r <= p.records.size(); ++r) {
    const std::string& record = p.records[r - 1];
    if (model_fails(cleaned(model::field_of(record, index)), rule)) {
      con.item("Line", false);
      con.item(" " + std::to_string(r) + " ", false);
      con.item("doesn't contains the correct value ", false);
      con.item("\"" + rule.column + "\"", true);
      p.failing.push_back(r);
      p.rejected += record + "\r\n";
      p.log_before_stamp += record + "\r\n\r\n";
    } else {
      p.kept += record + "\r\n";
    }
  }
  p.log_before_stamp += "\r\n";
  con.counted("Read:", p.records.size(), "lines.");
  con.counted("Not found:", p.failing.size(), "lines.");
  p.console = con.out();
  return p;
}

// ---------------------------------------------------------------------------
// The generator.

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }

  // One byte, weighted towards those that decide where lines and fields end.
  char any_byte() {
    std::size_t roll = below(1000);
    if (roll < 110) return ';';
    if (roll < 180) return '"';
    if (roll < 260) return ' ';
    if (roll < 330) return CR;
    if (roll < 380) return LF;
    if (roll < 405) return NUL;
    if (roll < 410) return MARK;
    if (roll < 440) return '\t';
    if (roll < 460) return '=';
    if (roll < 500) return static_cast<char>('0' + below(10));
    if (roll < 700) return static_cast<char>('a' + below(6));
    if (roll < 850) return static_cast<char>('A' + below(6));
    if (roll < 970) return static_cast<char>(0x80 + below(128));
    return static_cast<char>(below(256));
  }

  // A byte of a field: no line ends, no separator, rarely anything odd.
  char field_byte() {
    std::size_t roll = below(100);
    if (roll < 8) return ' ';
    if (roll < 14) return '"';
    if (roll < 17) return '\t';
    if (roll < 19) return static_cast<char>(0x80 + below(128));
    if (roll < 20) return '=';
    if (roll < 55) return static_cast<char>('a' + below(4));
    if (roll < 85) return static_cast<char>('A' + below(4));
    return static_cast<char>('0' + below(3));
  }

  std::string field() {
    std::string f;
    std::size_t length = below(5);
    if (chance(10)) length += below(40);
    for (std::size_t i = 0; i < length; ++i) f += field_byte();
    if (chance(15)) f = "\"" + f + "\"";
    if (chance(10)) f = " " + f;
    if (chance(10)) f += " ";
    return f;
  }

  std::string line_end() {
    std::size_t roll = below(100);
    if (roll < 80) return "\r\n";
    if (roll < 90) return "\r";
    if (roll < 94) return "\n\r\r";  // an LF run keeps its CR: the next CR ends
    if (roll < 97) return "\r\n\n\r\r\n";
    return std::string(1, NUL) + "\r\n";
  }

  // Either bytes at random or a table of fields with noise thrown in.
  std::string table() {
    if (chance(25)) {
      std::string t;
      std::size_t length = below(300);
      for (std::size_t i = 0; i < length; ++i) t += any_byte();
      return t;
    }
    std::string t;
    std::size_t columns = 1 + below(6);
    std::size_t lines = below(40);
    if (chance(3)) lines += 6000;  // past the buffers of the result files
    for (std::size_t l = 0; l < lines; ++l) {
      std::size_t fields = columns;
      if (chance(20)) fields = 1 + below(columns + 2);
      for (std::size_t f = 0; f < fields; ++f) {
        if (f > 0) t += ';';
        t += field();
      }
      if (chance(3)) t += any_byte();
      if (l + 1 < lines || chance(70)) t += line_end();
    }
    if (chance(5)) t += MARK + std::string("a;b\r\n");
    return t;
  }

  std::string flip_case(std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z' && chance(50)) c = static_cast<char>(c - 0x20);
    }
    return s;
  }

  // The command argument, as one word or split at its blanks.
  std::vector<std::string> arguments(const std::string& table) {
    const std::vector<std::string> lines = model::lines_of(table);
    std::vector<std::string> names;
    if (!lines.empty()) names = header_fields(lines[0]);

    std::string column;
    std::size_t roll = below(100);
    std::size_t index = names.empty() ? 0 : below(names.size());
    if (roll < 60 && !names.empty()) column = flip_case(names[index]);
    else if (roll < 85) column = std::string(1, static_cast<char>('a' + below(4)));
    else if (roll < 95) {
      for (std::size_t i = below(6); i > 0; --i) column += any_byte();
    }

    // A value taken from the records' fields, so that all outcomes occur.
    std::string sample;
    if (lines.size() > 1)
      sample = cleaned(model::field_of(lines[1 + below(lines.size() - 1)], index + 1));
    std::string value;
    if (chance(60)) value = flip_case(sample);
    else if (chance(70)) value = std::string(1, static_cast<char>('a' + below(4)));

    static const char* const forms[] = {"", "==", "=", "==="};
    const std::string form = forms[below(4)];
    std::string argument = column;
    if (!form.empty()) {
      if (form == "===" && !value.empty() && chance(50)) {
        std::size_t from = below(value.size());
        value = value.substr(from, 1 + below(value.size() - from));
      }
      argument += form + value;
    }
    roll = below(100);
    if (roll < 35) argument += " /q";
    else if (roll < 45) argument += " /Q";
    else if (roll < 48) argument += "  /q";
    if (chance(10)) argument = "  " + argument + " ";
    if (chance(2)) argument = "   ";

    for (char& c : argument) {
      if (c == NUL) c = '0';  // a command line cannot carry NUL
    }
    if (!chance(20)) return {argument};
    std::vector<std::string> words;  // joined again with one blank each
    std::string word;
    for (char c : argument) {
      if (c == ' ') {
        words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    words.push_back(word);
    return words;
  }

 private:
  std::mt19937_64 rng_;
};

// ---------------------------------------------------------------------------
// The checks.

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

std::string describe(std::uint64_t seed, int number, const std::string& table,
                     const std::vector<std::string>& words) {
  std::ostringstream s;
  s << "seed " << seed << ", case " << number << "\nargument words:";
  for (const auto& w : words) s << " [" << visible(w) << "]";
  s << "\ntable (" << table.size() << " bytes):\n"
    << visible(table.size() > 3000 ? table.substr(0, 3000) + "..." : table);
  return s.str();
}

// The record numbers that the console names as failing.
std::vector<std::size_t> failing_on_console(const std::string& out) {
  static const std::regex failing("Line ([0-9]+) doesn't contains the correct value ");
  std::vector<std::size_t> numbers;
  for (std::sregex_iterator it(out.begin(), out.end(), failing), end; it != end; ++it) {
    numbers.push_back(std::stoul((*it)[1].str()));
  }
  return numbers;
}

// Checks one run; returns what went wrong, empty when nothing did. With
// `read_block`, the tool reads the table that many bytes at a time
// (talquin_read_block) in place of its 64 KiB blocks.
std::string check_case(const std::string& table, const std::vector<std::string>& words,
                       std::size_t read_block = 0) {
  Workdir dir;
  dir.write(kInput, table);
  const Prediction p = predict(table, words);
  const ToolResult result =
      read_block == 0
          ? dir.run(words)
          : dir.run_program(TALQUIN_READ_BLOCK_BINARY, words,
                            {"TALQUIN_READ_BLOCK=" + std::to_string(read_block)}, RunLimits{});
  std::ostringstream wrong;
  auto expect_file = [&](const char* name, const std::string& expected) {
    const std::string actual = dir.read(name);
    if (actual != expected) {
      wrong << name << " is\n" << visible(actual) << "\nexpected\n" << visible(expected) << "\n";
    }
  };

  if (result.status != p.status) {
    wrong << "status " << result.status << ", expected " << p.status << "\n";
  }
  const std::string console = mask_places(result.out);
  if (console != p.console) {
    wrong << "console is\n" << visible(console) << "\nexpected\n" << visible(p.console) << "\n";
  }
  std::vector<std::string> expected_names = {kInput};
  if (p.files_made) {
    expected_names = {kLog, kKept, kRejected, kInput};
    if (p.header_written) expected_names.push_back(kHeader);
    std::sort(expected_names.begin(), expected_names.end());
  }
  if (dir.names() != expected_names) wrong << "the directory holds other files\n";
  if (!p.files_made) return wrong.str();

  expect_file(kKept, p.kept);
  expect_file(kRejected, p.rejected);
  if (p.header_written) expect_file(kHeader, p.header_file);
  const std::string log = dir.read(kLog);
  if (!p.log_stamped) {
    expect_file(kLog, p.log_before_stamp);
    return wrong.str();
  }

  // The invariant itself, from the console's and the files' point of view:
  // the records that the console names go to the rejected file and the log,
  // all others to the kept file, each once and in input order.
  const std::vector<std::size_t> named = failing_on_console(result.out);
  std::string kept = p.header_file, rejected, logged;
  std::size_t next = 0;
  for (std::size_t r = 1; r <= p.records.size(); ++r) {
    const std::string line = p.records[r - 1] + "\r\n";
    if (next < named.size() && named[next] == r) {
      rejected += line;
      logged += line + "\r\n";
      ++next;
    } else {
      kept += line;
    }
  }
  if (next != named.size()) wrong << "the console names records out of order or beyond the last\n";
  if (dir.read(kKept) != kept || dir.read(kRejected) != rejected) {
    wrong << "kept and rejected file do not split the records as the console says\n";
  }
  const std::string totals = "Read: " + std::to_string(p.records.size()) +
                             " lines.\r\nNot found: " + std::to_string(named.size()) +
                             " lines.\r\n";
  if (result.out.size() < totals.size() ||
      result.out.compare(result.out.size() - totals.size(), totals.size(), totals) != 0) {
    wrong << "the totals do not count the records and the named failures\n";
  }

  // The log: the search line, an empty line, each rejected line and an empty
  // line, an empty line, the time stamp.
  static const std::regex stamp("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n");
  const std::string before = p.search + logged + "\r\n";
  if (before != p.log_before_stamp) wrong << "the model's log disagrees with the console\n";
  if (log.size() != before.size() + 21 || log.compare(0, before.size(), before) != 0 ||
      !std::regex_match(log.substr(before.size()), stamp)) {
    wrong << kLog << " is\n" << visible(log) << "\nexpected\n" << visible(before) << "<stamp>\n";
  }
  return wrong.str();
}

TEST(Invariant, EveryRecordInExactlyOneFileInOrder) {
  const std::uint64_t seed = env_number("TALQUIN_PROPERTY_SEED", 20261222);
  const int cases = static_cast<int>(env_number("TALQUIN_PROPERTY_CASES", 300));
  Generator gen(seed);
  int failures = 0;
  int ends[3] = {0, 0, 0};
  for (int number = 0; number < cases && failures < 3; ++number) {
    const std::string table = gen.table();
    const std::vector<std::string> words = gen.arguments(table);
    const int status = predict(table, words).status;
    ++ends[status];
    const std::string wrong = check_case(table, words);
    if (!wrong.empty()) {
      ++failures;
      ADD_FAILURE() << describe(seed, number, table, words) << "\n" << wrong;
    }
  }
  // The generator must reach every end, or the property says little.
  EXPECT_GT(ends[0], cases / 3);
  EXPECT_GT(ends[1], 0);
  EXPECT_GT(ends[2], 0);
}

// The same property with the table read a few bytes at a time: every line
// end, LF run, NUL run and end-of-data mark of the random tables meets block
// borders at every place.
TEST(Invariant, EveryRecordInExactlyOneFileInOrderInSmallBlocks) {
  const std::uint64_t seed = env_number("TALQUIN_PROPERTY_SEED", 20261222) + 1;
  const int cases = static_cast<int>(env_number("TALQUIN_PROPERTY_CASES", 300) / 3);
  Generator gen(seed);
  int failures = 0;
  for (int number = 0; number < cases && failures < 3; ++number) {
    const std::string table = gen.table();
    const std::vector<std::string> words = gen.arguments(table);
    const std::size_t block = 1 + static_cast<std::size_t>(number) * 7 % 40;
    const std::string wrong = check_case(table, words, block);
    if (!wrong.empty()) {
      ++failures;
      ADD_FAILURE() << "blocks of " << block << " bytes: " << describe(seed, number, table, words)
                    << "\n"
                    << wrong;
    }
  }
}

// The reader takes the table in blocks; a line end, an LF run, a NUL or the
// end-of-data mark that falls on the border between two blocks must read as
// it does inside one. Each pattern is put across the borders of blocks of
// several sizes, split at each of its bytes: the tool's own blocks, and
// blocks of a few bytes up to 4 KiB read by talquin_read_block.
TEST(Invariant, LinesAcrossBlockBorders) {
  const std::string patterns[] = {
      "\r\n",                    // the CR ends one block, its LF begins the next
      "\nb\r",                   // an LF run ended by a plain byte, then the CR that ends the line
      "\n\r\r;",                 // the CR after an LF run stays, the next one ends the line
      "\n\n\r\n",                // LF run, kept CR, a new LF run
      std::string("\n\0\r", 3),  // a NUL ends the LF run
      "\r\x1A",                  // the end-of-data mark right after a line end
  };
  struct Blocks {
    std::size_t size;
    bool read_in_blocks_of_size;  // by talquin_read_block; else the tool's own blocks
  };
  const Blocks all_blocks[] = {{512, false}, {4096, false}, {65536, false}, {131072, false},
                               {1, true},    {2, true},     {3, true},      {5, true},
                               {8, true},    {16, true},    {512, true},    {4096, true}};
  int failures = 0;
  for (const Blocks& blocks : all_blocks) {
    const std::size_t block = blocks.size;
    for (const std::string& pattern : patterns) {
      for (std::size_t split = 1; split < pattern.size() && failures < 3; ++split) {
        // The first border with room for the header line and one more before it.
        std::size_t border = block;
        while (border < split + 5) border += block;
        std::string table = "h\r\n";
        while (table.size() + 1000 < border - split) table += std::string(998, 'x') + "\r\n";
        table += std::string(border - split - table.size() - 2, ';') + "\r\n";
        table += pattern + ";tail\r\nend\r\n";
        const std::vector<std::string> words = {"h"};
        const std::string wrong =
            check_case(table, words, blocks.read_in_blocks_of_size ? block : 0);
        if (!wrong.empty()) {
          ++failures;
          ADD_FAILURE() << "block " << block << (blocks.read_in_blocks_of_size ? " (read so)" : "")
                        << ", pattern " << visible(pattern) << " split after " << split
                        << " bytes\n"
                        << wrong.substr(0, 4000);
        }
      }
    }
  }
}

}  // namespace
