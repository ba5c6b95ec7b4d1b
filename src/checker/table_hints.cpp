#include "checker/table_hints.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "checker/fields.hpp"
#include "checker/hint_text.hpp"
#include "checker/table_files.hpp"
#include "platform/directory_names.hpp"
#include "platform/stderr.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/message_numbers.hpp"
#include "textio/file_failures.hpp"

namespace talquin {
namespace {

constexpr TextView byte_order_mark = "\xEF\xBB\xBF";

// What the run has shown the hints so far.
struct RunSeen {
  bool lf = false;  // the table's blocks held an LF
  bool cr = false;  // ... and a CR
  bool rule_known = false;
  CheckRule rule;
  bool header_known = false;
  Text header;
  bool found = false;  // the rule's column is in the header line
  bool totals_known = false;
  Count records = 0;
  Count failed = 0;
};
// The hints' record of the run; the main flow's alone.
struct Hints {
  RunSeen seen;
  bool to_write = true;  // not yet written, and not left out by the run's options
};
Hints g_hints;

// ------------------------------------------------------------ the facts

// A piece of a hint's text that comes from the run: {name} in the text.
struct Slot {
  TextView name;
  Text value;
};
using Slots = std::vector<Slot>;

// What the hints about one refused file look at.
struct FileFacts {
  FileFailure failure;
  Text case_name;  // the table missing: a name here that differs from it in case alone
  Slots slots;
};

// What the hints about the run as a whole look at.
struct RunFacts {
  bool lf_only = false;
  bool missing = false;   // the header line was read, and the column is not in it
  bool no_table = false;  // the table could not be opened or read, or it is empty
  bool bom_in_first_name = false;
  bool utf8_in_names = false;
  bool asked_for_help = false;
  char separator = 0;  // ',' or '\t' when the header line seems cut by it
  bool column_padded = false;
  bool column_file_word = false;
  bool value_file_word = false;
  bool value_quoted = false;
  bool value_padded = false;
  bool meant_known = false;  // an argument that was probably meant
  Slots slots;
};

// The bytes with the letters A to Z small: the case that a name on a Linux
// file system has and the tool's names do not care about. (Not lower_case:
// nothing at the end of the run may be a report of its own.)
Text lowered(TextView bytes) {
  Text small(bytes);
  for (char& c : small) c = static_cast<char>(lower_byte(static_cast<unsigned char>(c)));
  return small;
}

// The files of the current directory, read at the first look: only a run
// whose hints may name one of them reads the directory. One of millions of
// files is looked at in part only.
struct DirectoryFiles {
  std::vector<std::string> names;
  std::vector<Text> lowered_names;  // the same, A to Z small
  bool read = false;
  void read_once() {
    if (read) return;
    read = true;
    names = current_directory_files(65536);
    for (const std::string& name : names) lowered_names.push_back(lowered(name));
  }
  // The first name that is `wanted` in some case of A to Z, other than
  // `other`; empty when there is none.
  TextView named(TextView wanted, TextView other = {}) {
    read_once();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (lowered_names[i] == wanted && names[i] != other) return names[i];
    }
    return {};
  }
};

// A word of the argument that names a file here, and where it begins.
struct FileWord {
  Text name;  // as the directory has it; empty when no word names a file
  std::size_t at = 0;
};

// The first word of `text` (blank-separated, from word number `first_word`
// on, counting from 0) that names a file of the current directory in any
// case of A to Z: the argument has its letters lowered, the name has not.
FileWord file_word(TextView text, std::size_t first_word, DirectoryFiles& files) {
  std::size_t at = 0;
  for (std::size_t word = 0; word < 64; ++word) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) == blank) ++at;
    if (at == text.size()) break;
    std::size_t end = text.find(static_cast<char>(blank), at);
    if (end == TextView::npos) end = text.size();
    TextView name = word >= first_word ? files.named(text.substr(at, end - at)) : TextView();
    if (!name.empty()) return FileWord{Text(name), at};
    at = end;
  }
  return FileWord{};
}

bool is_help_request(TextView column) {
  for (TextView asked : {"-h", "--h", "-help", "--help", "/h", "/help", "help", "-?", "--?", "/?",
                         "?", "-usage", "--usage", "usage"}) {
    if (column == asked) return true;
  }
  return false;
}

TextView rule_operator(RuleMode mode) {
  switch (mode) {
    case RuleMode::MustBeFilled: return "";
    case RuleMode::MustEqual: return "==";
    case RuleMode::MustNotEqual: return "=";
    case RuleMode::MustNotContain: return "===";
  }
  return "";
}

TextView channel_name(ChannelNumber number) {
  switch (number) {
    case input_channel: return input_name;
    case log_channel: return log_name;
    case kept_channel: return kept_name;
    case rejected_channel: return rejected_name;
    case header_channel: return header_name;
    default: return "a file";
  }
}

FileFacts file_facts(const FileFailure& failure, DirectoryFiles& files) {
  FileFacts facts;
  facts.failure = failure;
  if (failure.channel == input_channel && failure.error_number == ENOENT) {
    // Not the name itself: a link to nowhere is missing too.
    facts.case_name = Text(files.named(lowered(input_name), input_name));
  }
  const char* reason = failure.error_number != 0 ? std::strerror(failure.error_number) : "refused";
  facts.slots = {
      {"file", shown_bytes(channel_name(failure.channel))},
      {"reason", shown_bytes(reason)},
      {"other", shown_bytes(channel_name(failure.same_as))},
      {"case_name", shown_bytes(facts.case_name)},
      {"case_word", shown_bytes(shell_word(facts.case_name))},
  };
  return facts;
}

RunFacts run_facts(DirectoryFiles& files) {
  RunFacts facts;
  facts.lf_only = g_hints.seen.lf && !g_hints.seen.cr;
  if (!g_hints.seen.rule_known) return facts;
  const CheckRule& rule = g_hints.seen.rule;
  const TextView column = rule.column_name;
  const TextView value = rule.rule_value;
  const TextView header = g_hints.seen.header;
  facts.missing = g_hints.seen.header_known && !g_hints.seen.found;
  // No table: it could not be opened or read, or it is empty. (A run that
  // ended before its header scan otherwise has not looked for the column.)
  facts.no_table = !g_hints.seen.header_known && failure_number() == past_end;
  for (const FileFailure& failure : file_failures()) {
    facts.no_table = facts.no_table || failure.channel == input_channel;
  }
  const bool unfound = facts.missing || facts.no_table;
  const bool every_record_failed = g_hints.seen.totals_known && g_hints.seen.records > 0 &&
                                   g_hints.seen.failed == g_hints.seen.records;

  if (facts.missing) {
    TextView rest = header;
    TextView first = clean_field(cut_field(rest).field);
    TextView names = header;
    if (first.substr(0, byte_order_mark.size()) == byte_order_mark) {
      facts.bom_in_first_name = true;
      // The mark alone says nothing about the names' letters.
      names = header.substr(header.find(byte_order_mark) + byte_order_mark.size());
    }
    facts.utf8_in_names = holds_utf8_text(column) || holds_utf8_text(names);
  }
  facts.asked_for_help = unfound && rule.mode == RuleMode::MustBeFilled && is_help_request(column);
  if (g_hints.seen.header_known && header.find(field_separator) == TextView::npos &&
      (facts.missing || (rule.quiet && every_record_failed))) {
    std::size_t commas = 0, tabs = 0;
    for (char c : header) {
      commas += c == ',';
      tabs += c == '\t';
    }
    // Both: the one that cuts more often.
    if (tabs > commas) facts.separator = '\t';
    else if (commas > 0) facts.separator = ',';
  }

  // A name loses its quotes and blanks at its ends in the header line, the
  // argument's column name keeps them.
  const TextView cleaned_column = clean_field(trim_blanks_view(column));
  facts.column_padded = facts.missing && !cleaned_column.empty() && cleaned_column != column &&
                        find_column(header, cleaned_column).found;
  FileWord column_word;
  if (unfound && !facts.column_padded) column_word = file_word(column, 0, files);
  facts.column_file_word = !column_word.name.empty();

  // A slip in the value shows when every record failed in the right column.
  FileWord value_word;
  if (g_hints.seen.found && every_record_failed && rule.mode != RuleMode::MustBeFilled) {
    value_word = file_word(value, 1, files);
    const TextView trimmed = trim_blanks_view(value);
    const bool quoted = !trimmed.empty() &&
                        (trimmed.front() == quote_character || trimmed.back() == quote_character);
    const bool padded = trimmed.size() != value.size();
    facts.value_file_word = !value_word.name.empty();
    facts.value_quoted = !facts.value_file_word && quoted;
    facts.value_padded = !facts.value_file_word && !quoted && padded;
  }

  // The argument as it was probably meant: the file's name left out, the
  // name and the value as a field would be after its cleaning.
  TextView meant_column = column.substr(0, facts.column_file_word ? column_word.at : column.size());
  TextView meant_value = value.substr(0, facts.value_file_word ? value_word.at : value.size());
  meant_column = clean_field(trim_blanks_view(meant_column));
  meant_value = clean_field(trim_blanks_view(meant_value));
  facts.meant_known = !meant_column.empty();
  Text meant = shell_word(Text(meant_column) + Text(rule_operator(rule.mode)) + Text(meant_value));
  if (rule.quiet) meant += " /q";

  const Text argument = Text(column) + Text(rule_operator(rule.mode)) + Text(value);
  const TextView word = facts.column_file_word ? column_word.name : value_word.name;
  facts.slots = {
      {"argument", shown_bytes(argument)},
      {"column", shown_bytes(column)},
      {"column_meant", shown_bytes(cleaned_column)},
      {"value", shown_bytes(value)},
      {"word", shown_bytes(word)},
      {"file_word", shown_bytes(shell_word(word))},
      {"meant", shown_bytes(meant, 200)},
  };
  return facts;
}

// ------------------------------------------------------------ the table

template <typename Facts>
struct Hint {
  bool (*applies)(const Facts&);
  TextView text;  // whole lines, each "talquin: ..."; {name} is the slot of that name
};

// clang-format off

// For each file that was refused, in the order of the reports.
constexpr Hint<FileFacts> file_hints[] = {
    {[](const FileFacts& f) { return f.failure.refusal != FileRefusal::SameFileAs &&
                                     f.failure.refusal != FileRefusal::StandardOutputsFile; },
     "talquin: {file}: {reason}\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::HeldByAnotherRun; },
     "talquin: another run of talquin (or another program) has locked {file}; run again once it has ended.\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::LinkOfAnotherUser; },
     "talquin: {file} is, or leads through, a symbolic link of another user, which is not followed.\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::SameFileAs; },
     "talquin: {file}: the same file as {other}, under another name (a link).\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::StandardOutputsFile; },
     "talquin: {file}: the file that standard output or standard error is written into.\n"},
    {[](const FileFacts& f) { return !f.case_name.empty(); },
     "talquin: the table is always TALQUIN.INP, in capitals; {case_name} is here:\n"
     "talquin:   mv {case_word} TALQUIN.INP\n"},
};

// Then for the run as a whole.
constexpr Hint<RunFacts> run_hints[] = {
    {[](const RunFacts& f) { return f.asked_for_help; },
     "talquin: '{argument}' is taken for a column name; for help, run: talquin --help\n"},
    {[](const RunFacts& f) { return f.lf_only; },
     "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
     "talquin: convert it first, e.g. with unix2dos or sed 's/$/\\r/'.\n"},
    {[](const RunFacts& f) { return f.bom_in_first_name; },
     "talquin: the first column name starts with a UTF-8 byte order mark (EF BB BF),\n"
     "talquin: which is part of that name here; save the table without it.\n"},
    {[](const RunFacts& f) { return f.utf8_in_names; },
     "talquin: letters beyond A-Z (umlauts, accents) in column names are compared\n"
     "talquin: byte for byte: case and encoding must match the header exactly.\n"},
    {[](const RunFacts& f) { return f.separator == ','; },
     "talquin: the header line holds no ';' but ',': TALQUIN.INP seems comma-separated, and\n"
     "talquin: fields are cut at ';' alone. A conversion that keeps quoted fields whole:\n"
     R"(talquin:   python3 -c 'import csv;c=dict(encoding="latin-1",newline="");csv.writer(open(1,"w",**c),delimiter=";",lineterminator="\r\n").writerows(csv.reader(open(0,**c)))' <table.csv >TALQUIN.INP)" "\n"},
    {[](const RunFacts& f) { return f.separator == '\t'; },
     "talquin: the header line holds no ';' but tabs: TALQUIN.INP seems tab-separated, and\n"
     "talquin: fields are cut at ';' alone. A conversion that keeps quoted fields whole:\n"
     R"(talquin:   python3 -c 'import csv;c=dict(encoding="latin-1",newline="");csv.writer(open(1,"w",**c),delimiter=";",lineterminator="\r\n").writerows(csv.reader(open(0,**c),delimiter="\t"))' <table.tsv >TALQUIN.INP)" "\n"},
    {[](const RunFacts& f) { return f.column_padded; },
     "talquin: no column is named '{column}', but '{column_meant}' is: a name loses its blanks\n"
     "talquin: and quotes at its ends. The argument is one word, with no blanks around the rule:\n"
     "talquin:   talquin {meant}\n"},
    {[](const RunFacts& f) { return f.column_file_word && f.meant_known; },
     "talquin: no column is named '{column}'; '{word}' is the name of a file here, but the whole\n"
     "talquin: argument is the rule, and the table is always TALQUIN.INP in the current directory:\n"
     "talquin:   talquin {meant}\n"},
    {[](const RunFacts& f) { return f.column_file_word && !f.meant_known && f.no_table; },
     "talquin: '{word}' is the name of a file here, but the argument names a column: the table\n"
     "talquin: is always TALQUIN.INP in the current directory. Copy it to that name, then name a column:\n"
     "talquin:   cp {file_word} TALQUIN.INP\n"},
    {[](const RunFacts& f) { return f.column_file_word && !f.meant_known && !f.no_table; },
     "talquin: '{word}' is the name of a file here, but the argument names a column: the table\n"
     "talquin: is always TALQUIN.INP in the current directory.\n"},
    {[](const RunFacts& f) { return f.value_file_word; },
     "talquin: every record failed: the value '{value}' holds '{word}', the name of a file here;\n"},
    {[](const RunFacts& f) { return f.value_quoted; },
     "talquin: every record failed: the value '{value}' keeps its quotes, a field loses them;\n"},
    {[](const RunFacts& f) { return f.value_padded; },
     "talquin: every record failed: the value '{value}' keeps its blanks, a field loses them;\n"},
    {[](const RunFacts& f) { return f.value_file_word || f.value_quoted || f.value_padded; },
     "talquin: the whole argument is the rule; the table is always TALQUIN.INP in the current directory:\n"
     "talquin:   talquin {meant}\n"},
};

// clang-format on

// The text with each {name} replaced by the value of its slot.
Text filled(TextView text, const Slots& slots) {
  Text out;
  std::size_t at = 0;
  for (;;) {
    std::size_t open = text.find('{', at);
    std::size_t close = open == TextView::npos ? TextView::npos : text.find('}', open);
    if (close == TextView::npos) break;
    out.append(text.substr(at, open - at));
    TextView name = text.substr(open + 1, close - open - 1);
    const Slot* slot = nullptr;
    for (const Slot& s : slots) {
      if (s.name == name) slot = &s;
    }
    if (slot) out.append(slot->value);
    else out.append(text.substr(open, close - open + 1));
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

template <typename Facts, std::size_t rows>
void add_hints(Text& out, const Hint<Facts> (&hints)[rows], const Facts& facts) {
  for (const Hint<Facts>& hint : hints) {
    if (hint.applies(facts)) out += filled(hint.text, facts.slots);
  }
}

}  // namespace

void watch_line_ends(const char* bytes, std::size_t length) {
  if (!g_hints.seen.cr && std::memchr(bytes, '\r', length)) g_hints.seen.cr = true;
  if (!g_hints.seen.lf && std::memchr(bytes, '\n', length)) g_hints.seen.lf = true;
}

// A note that cannot be kept (no memory for its copy) is left out: the run
// goes on as it would have, only that hint is not given.
void note_rule(const CheckRule& rule) {
  try {
    g_hints.seen.rule = rule;
    g_hints.seen.rule_known = true;
  } catch (const std::exception&) {
  }
}

void note_header(TextView header_line, bool found) {
  try {
    g_hints.seen.header = Text(header_line);
    g_hints.seen.header_known = true;
    g_hints.seen.found = found;
  } catch (const std::exception&) {
  }
}

void note_record_totals(Count record_count, Count bad_count) {
  g_hints.seen.records = record_count;
  g_hints.seen.failed = bad_count;
  g_hints.seen.totals_known = true;
}

bool holds_utf8_text(TextView bytes) {
  bool beyond_ascii = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t more;
    unsigned least;  // the smallest code point of the form: no overlong forms
    unsigned code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, least = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, least = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, least = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + more >= bytes.size()) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    beyond_ascii = true;
    i += more + 1;
  }
  return beyond_ascii;
}

void write_table_hints() {
  if (!g_hints.to_write) return;
  g_hints.to_write = false;  // once
  // A hint is help, not part of the run: one that cannot be made (no
  // memory) is left out, and the run ends as it would have.
  try {
    DirectoryFiles files;
    Text out;
    for (const FileFailure& failure : file_failures()) {
      add_hints(out, file_hints, file_facts(failure, files));
    }
    add_hints(out, run_hints, run_facts(files));
    error_write(out);
  } catch (const std::exception&) {
  }
}

void set_hints_written(bool written) { g_hints.to_write = written; }

}  // namespace talquin
