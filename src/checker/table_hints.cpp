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
#include "platform/file_size.hpp"
#include "platform/programs.hpp"
#include "platform/stderr.hpp"
#include "runend/finish_run.hpp"
#include "runend/message_numbers.hpp"
#include "textio/file_failures.hpp"

namespace talquin {
namespace {

constexpr TextView byte_order_mark = "\xEF\xBB\xBF";

// What the run has shown the hints so far.
struct RunSeen {
  bool lf = false;           // the table's blocks held an LF
  bool cr = false;           // ... and a CR
  bool usage_shown = false;  // there was no argument
  bool rule_known = false;
  CheckRule rule;
  Text typed;  // the argument as typed: the rule's pieces stand in it where they stand in the rule
  bool results_opened = false;  // the log, the kept and the rejected file were opened for writing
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

// Whether a command that rewrites TALQUIN.INP or adds a file beside it does
// so when pasted: the table a regular file (a pipe would make it wait, a
// device is no table to rewrite), and a directory that takes new entries.
bool table_editable() {
  return regular_file_size(Text(input_name).c_str()) >= 0 && directory_writable();
}

// What the hints about one refused file look at.
struct FileFacts {
  FileFailure failure;
  Text case_name;               // the table missing: a name here that differs from it in case alone
  bool rename_offered = false;  // ... and the mv that renames it works here
  Slots slots;
};

// What the hints about the run as a whole look at.
struct RunFacts {
  bool lf_only = false;
  bool editable = false;  // table_editable(), asked only where a hint offers such a command
  bool missing = false;   // the header line was read, and the column is not in it
  bool no_table = false;  // there is no table of that name, or it is empty
  bool usage_shown = false;
  bool bom_in_the_way = false;  // the column is the first name but for its byte order mark
  bool utf8_in_names = false;
  bool asked_for_help = false;
  bool results_anew = false;  // the result files were opened for writing
  char separator = 0;         // ',' or '\t' when the header line seems cut by it
  bool converter = false;     // the conversion's commands work here
  bool column_padded = false;
  bool column_file_word = false;
  bool copy_offered = false;  // the cp of the file the column names works here
  bool value_file_word = false;
  bool value_quoted = false;
  bool value_padded = false;
  bool not_equal = false;      // the column is a name of the header with a '!' after it
  bool meant_known = false;    // an argument that was probably meant
  bool meant_offered = false;  // ... for a slip above, as a command that is not too long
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

// A number with a comma between each three digits, as the hints write it.
Text grouped(Count number) {
  Text digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// A file's name that is free here, for the table moved aside: TALQUIN.CSV,
// else TALQUIN-2.CSV to TALQUIN-9.CSV; empty when all are taken.
Text free_name(TextView extension) {
  for (int number = 1; number <= 9; ++number) {
    Text name = "TALQUIN";
    if (number > 1) name += "-" + std::to_string(number);
    name += extension;
    if (!name_taken(name.c_str())) return name;
  }
  return Text();
}

FileFacts file_facts(const FileFailure& failure, DirectoryFiles& files) {
  FileFacts facts;
  facts.failure = failure;
  if (failure.channel == input_channel && failure.error_number == ENOENT) {
    // Not the name itself: a link to nowhere is missing too.
    facts.case_name = Text(files.named(lowered(input_name), input_name));
  }
  const char* reason = failure.error_number != 0 ? std::strerror(failure.error_number) : "refused";
  const Text case_word = command_word(facts.case_name);
  facts.rename_offered = !case_word.empty() && directory_writable();
  facts.slots = {
      {"file", shown_bytes(channel_name(failure.channel))},
      {"reason", shown_bytes(reason)},
      {"other", shown_bytes(channel_name(failure.same_as))},
      {"line", grouped(failure.line)},
      {"longest", grouped(static_cast<Count>(longest_line))},
      {"case_name", shown_bytes(facts.case_name)},
      {"case_word", case_word},
  };
  return facts;
}

RunFacts run_facts(DirectoryFiles& files) {
  RunFacts facts;
  facts.lf_only = g_hints.seen.lf && !g_hints.seen.cr;
  facts.usage_shown = g_hints.seen.usage_shown;
  if (!g_hints.seen.rule_known) {
    if (facts.lf_only) facts.editable = table_editable();
    return facts;
  }
  const CheckRule& rule = g_hints.seen.rule;
  // The rule's pieces to compare (A to Z small), and as they were typed, to
  // be quoted and offered.
  const TextView column = rule.column_name;
  const TextView value = rule.rule_value;
  const TextView typed = g_hints.seen.typed;
  const TextView typed_column = typed.substr(0, column.size());
  const TextView typed_value = typed.substr(typed.size() - value.size());
  const TextView header = g_hints.seen.header;
  facts.missing = g_hints.seen.header_known && !g_hints.seen.found;
  // No table: there is none of that name, or it is empty. A table that
  // could not be read is one all the same: a run that ended before its
  // header scan for that reason, or an interruption, has not looked for the
  // column, and a hint of help or a copy into its place would mislead.
  bool table_unread = !g_hints.seen.header_known && failure_number() == past_end;
  facts.no_table = table_unread;
  for (const FileFailure& failure : file_failures()) {
    if (failure.channel != input_channel || g_hints.seen.header_known) continue;
    table_unread = true;
    facts.no_table = facts.no_table || (failure.refusal == FileRefusal::SystemAnswer &&
                                        failure.error_number == ENOENT);
  }
  // The column was not found, or the table's file failed before any was
  // looked for: a word of the argument that names a file here still says
  // where the table is.
  const bool unfound = facts.missing || table_unread;
  const bool every_record_failed = g_hints.seen.totals_known && g_hints.seen.records > 0 &&
                                   g_hints.seen.failed == g_hints.seen.records;

  if (facts.missing) {
    TextView rest = header;
    TextView first = clean_field(cut_field(rest).field);
    TextView names = header;
    if (first.substr(0, byte_order_mark.size()) == byte_order_mark) {
      // The mark alone says nothing about the names' letters.
      names = header.substr(header.find(byte_order_mark) + byte_order_mark.size());
      // Only where the column is that name without the mark is the mark
      // in the way.
      facts.bom_in_the_way = find_column(names, column).found;
    }
    facts.utf8_in_names = holds_utf8_text(column) || holds_utf8_text(names);
  }
  facts.asked_for_help = (facts.missing || facts.no_table) && rule.mode == RuleMode::MustBeFilled &&
                         is_help_request(column);
  facts.results_anew = g_hints.seen.results_opened;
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
  if (facts.lf_only || facts.bom_in_the_way || facts.separator) facts.editable = table_editable();
  Text aside;
  if (facts.separator && facts.editable && program_on_path("python3")) {
    aside = free_name(facts.separator == ',' ? ".CSV" : ".TSV");
    facts.converter = !aside.empty();
  }

  // A name loses its quotes and blanks at its ends in the header line, the
  // argument's column name keeps them.
  const TextView cleaned_column = clean_field(trim_blanks_view(column));
  facts.column_padded = facts.missing && !cleaned_column.empty() && cleaned_column != column &&
                        find_column(header, cleaned_column).found;
  FileWord column_word;
  if (unfound && !facts.column_padded) column_word = file_word(column, 0, files);
  facts.column_file_word = !column_word.name.empty();
  const Text file_command_word = command_word(column_word.name);
  facts.copy_offered = !file_command_word.empty() && !name_taken(Text(input_name).c_str()) &&
                       regular_file_size(column_word.name.c_str()) >= 0 && directory_writable();

  // A slip in the value shows when every record failed in the right
  // column under ==: there a record passes where its field is the value.
  // (Under = and ===, every record failing says that the fields were, or
  // held, the value as typed: it was no obstacle.)
  FileWord value_word;
  if (g_hints.seen.found && every_record_failed && rule.mode == RuleMode::MustEqual) {
    value_word = file_word(value, 1, files);
    const TextView trimmed = trim_blanks_view(value);
    const bool quoted = !trimmed.empty() &&
                        (trimmed.front() == quote_character || trimmed.back() == quote_character);
    const bool padded = trimmed.size() != value.size();
    facts.value_file_word = !value_word.name.empty();
    facts.value_quoted = !facts.value_file_word && quoted;
    facts.value_padded = !facts.value_file_word && !quoted && padded;
  }

  // `column!=value`: the column is a name of the header with a '!' after
  // it, and '=' alone is the rule "not equal".
  if (facts.missing && rule.mode == RuleMode::MustNotEqual && !facts.column_padded &&
      !facts.column_file_word && !column.empty() && column.back() == '!') {
    const TextView name = clean_field(trim_blanks_view(column.substr(0, column.size() - 1)));
    facts.not_equal = !name.empty() && find_column(header, name).found;
  }

  // The argument as it was probably meant: the file's name or the '!' left
  // out, the name and the value as a field would be after its cleaning.
  TextView meant_column = typed_column.substr(
      0, facts.column_file_word ? column_word.at : typed_column.size() - (facts.not_equal ? 1 : 0));
  TextView meant_value =
      typed_value.substr(0, facts.value_file_word ? value_word.at : typed_value.size());
  meant_column = clean_field(trim_blanks_view(meant_column));
  meant_value = clean_field(trim_blanks_view(meant_value));
  facts.meant_known = !meant_column.empty();
  Text meant =
      command_word(Text(meant_column) + Text(rule_operator(rule.mode)) + Text(meant_value));
  if (!meant.empty() && rule.quiet) meant += " /q";
  const bool slip_meant = facts.column_padded || (facts.column_file_word && facts.meant_known) ||
                          facts.value_file_word || facts.value_quoted || facts.value_padded ||
                          facts.not_equal;
  facts.meant_offered = slip_meant && facts.meant_known && !meant.empty();

  Text anew = Text(log_name) + ", " + Text(kept_name);
  anew += g_hints.seen.header_known ? ", " + Text(rejected_name) + " and " + Text(header_name)
                                    : " and " + Text(rejected_name);
  const TextView word = facts.column_file_word ? column_word.name : value_word.name;
  facts.slots = {
      {"argument", shown_bytes(typed)},
      {"column", shown_bytes(typed_column)},
      {"column_meant", shown_bytes(clean_field(trim_blanks_view(typed_column)))},
      {"value", shown_bytes(typed_value)},
      {"word", shown_bytes(word)},
      {"file_word", file_command_word},
      {"meant", meant},
      {"anew", anew},
      {"separator_name", facts.separator == '\t' ? "tabs" : "','"},
      {"separated", facts.separator == '\t' ? "tab-separated" : "comma-separated"},
      {"aside", aside},
      {"reader_options", facts.separator == '\t' ? R"(,delimiter="\t")" : ""},
  };
  return facts;
}

// ------------------------------------------------------------ the table

template <typename Facts>
struct Hint {
  bool (*applies)(const Facts&);
  TextView text;  // whole lines, each "talquin: ..."; {name} is the slot of that name
};

// Every command a hint offers stands on a line of its own, after
// "talquin:" and three blanks, and does what the hint says when pasted into
// bash in the directory of the run: a hint offers none where it would not.

// clang-format off

// For each file that was refused, in the order of the reports.
constexpr Hint<FileFacts> file_hints[] = {
    {[](const FileFacts& f) { return f.failure.refusal != FileRefusal::SameFileAs &&
                                     f.failure.refusal != FileRefusal::StandardOutputsFile &&
                                     f.failure.refusal != FileRefusal::LineTooLong; },
     "talquin: {file}: {reason}\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::LineTooLong && f.failure.line > 0; },
     "talquin: {file}: line {line} is longer than {longest} bytes, the longest line talquin reads.\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::LineTooLong && f.failure.line == 0; },
     "talquin: {file}: a line is longer than {longest} bytes, the longest line talquin reads.\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::HeldByAnotherRun; },
     "talquin: another run of talquin (or another program) has locked {file}; run again once it has ended.\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::LinkOfAnotherUser; },
     "talquin: {file} is, or leads through, a symbolic link of another user, which is not followed.\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::SameFileAs; },
     "talquin: {file}: the same file as {other}, under another name (a link).\n"},
    {[](const FileFacts& f) { return f.failure.refusal == FileRefusal::StandardOutputsFile; },
     "talquin: {file}: the file that standard output or standard error is written into.\n"},
    {[](const FileFacts& f) { return !f.case_name.empty() && f.rename_offered; },
     "talquin: the table is always TALQUIN.INP, in capitals; {case_name} is here:\n"
     "talquin:   mv {case_word} TALQUIN.INP\n"},
    {[](const FileFacts& f) { return !f.case_name.empty() && !f.rename_offered; },
     "talquin: the table is always TALQUIN.INP, in capitals; {case_name} is here.\n"},
};

// Then for the run as a whole.
constexpr Hint<RunFacts> run_hints[] = {
    {[](const RunFacts& f) { return f.usage_shown; },
     "talquin: no column is named; for the rules and an example of each, run:\n"
     "talquin:   talquin --help\n"},
    {[](const RunFacts& f) { return f.asked_for_help; },
     "talquin: '{argument}' is taken for a column name; for help, run:\n"
     "talquin:   talquin --help\n"},
    {[](const RunFacts& f) { return f.asked_for_help && f.results_anew; },
     "talquin: like every run that looks for a column, it has written anew\n"
     "talquin: {anew}: what an earlier run left in them is gone.\n"},
    {[](const RunFacts& f) { return f.lf_only; },
     "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"},
    {[](const RunFacts& f) { return f.lf_only && f.editable; },
     "talquin: a CR before every LF converts it:\n"
     R"(talquin:   sed -i 's/$/\r/' TALQUIN.INP)" "\n"},
    {[](const RunFacts& f) { return f.lf_only && !f.editable; },
     "talquin: convert it first, with a CR before every LF.\n"},
    {[](const RunFacts& f) { return f.bom_in_the_way; },
     "talquin: the first column name starts with a UTF-8 byte order mark (EF BB BF),\n"
     "talquin: which is part of that name here; save the table without it.\n"},
    {[](const RunFacts& f) { return f.bom_in_the_way && f.editable; },
     "talquin: this takes the mark away:\n"
     R"(talquin:   sed -i '1s/^\xEF\xBB\xBF//' TALQUIN.INP)" "\n"},
    // Not where another hint finds the column: the letters were not in the way.
    {[](const RunFacts& f) { return f.utf8_in_names && !f.bom_in_the_way && !f.column_padded && !f.not_equal; },
     "talquin: letters beyond A-Z (umlauts, accents) in column names are compared\n"
     "talquin: byte for byte: case and encoding must match the header exactly.\n"},
    {[](const RunFacts& f) { return f.separator != 0; },
     "talquin: the header line holds no ';' but {separator_name}: TALQUIN.INP seems {separated}, and\n"
     "talquin: fields are cut at ';' alone.\n"},
    {[](const RunFacts& f) { return f.separator != 0 && f.converter; },
     "talquin: a conversion that keeps quoted fields whole, the table moved aside to {aside}:\n"
     "talquin:   mv TALQUIN.INP {aside}\n"
     R"(talquin:   python3 -c 'import csv,sys;c=dict(encoding="latin-1",newline="");r=csv.reader(open(sys.argv[1],**c){reader_options});csv.writer(open("TALQUIN.INP","w",**c),delimiter=";",lineterminator="\r\n").writerows(r)' {aside})" "\n"},
    {[](const RunFacts& f) { return f.separator != 0 && !f.converter; },
     "talquin: convert it with a tool that keeps quoted fields whole, such as Python's csv module.\n"},
    {[](const RunFacts& f) { return f.column_padded; },
     "talquin: no column is named '{column}', but '{column_meant}' is: a name loses its blanks\n"
     "talquin: and quotes at its ends. The argument is one word, with no blanks around the rule.\n"},
    {[](const RunFacts& f) { return f.column_file_word && f.meant_known; },
     "talquin: no column is named '{column}'; '{word}' is the name of a file here, but the whole\n"
     "talquin: argument is the rule, and the table is always TALQUIN.INP in the current directory.\n"},
    {[](const RunFacts& f) { return f.column_file_word && !f.meant_known && f.no_table && f.copy_offered; },
     "talquin: '{word}' is the name of a file here, but the argument names a column: the table\n"
     "talquin: is always TALQUIN.INP in the current directory. Copy it to that name, then name a column:\n"
     "talquin:   cp {file_word} TALQUIN.INP\n"},
    {[](const RunFacts& f) { return f.column_file_word && !f.meant_known && !(f.no_table && f.copy_offered); },
     "talquin: '{word}' is the name of a file here, but the argument names a column: the table\n"
     "talquin: is always TALQUIN.INP in the current directory.\n"},
    {[](const RunFacts& f) { return f.value_file_word; },
     "talquin: every record failed: the value '{value}' holds '{word}', the name of a file here;\n"
     "talquin: the whole argument is the rule, and the table is always TALQUIN.INP in the current directory.\n"},
    {[](const RunFacts& f) { return f.value_quoted; },
     "talquin: every record failed: the value '{value}' keeps its quotes, which a field loses.\n"},
    {[](const RunFacts& f) { return f.value_padded; },
     "talquin: every record failed: the value '{value}' keeps its blanks, which a field loses.\n"},
    {[](const RunFacts& f) { return f.not_equal; },
     "talquin: no column is named '{column}': the rule that a field must not be the value\n"
     "talquin: is '=' alone (column=value).\n"},
    {[](const RunFacts& f) { return f.meant_offered; },
     "talquin: the argument as it was probably meant:\n"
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
void note_usage_shown() { g_hints.seen.usage_shown = true; }

void note_rule(const CheckRule& rule, TextView typed) {
  try {
    g_hints.seen.rule = rule;
    g_hints.seen.typed = Text(typed);
    g_hints.seen.rule_known = true;
  } catch (const std::exception&) {
  }
}

void note_results_opened() { g_hints.seen.results_opened = true; }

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
