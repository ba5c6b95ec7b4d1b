/*
 * Cuts table lines into fields, cleans them and tests them against the rule. find_column walks the
 * header with cut_field and clean_field to get a column number, which record_field uses to go
 * straight to that field of a record line. record_fails then judges the field after the caller has
 * cleaned it. The fields are views, valid only as long as the line's bytes.
 */
#include "checker/fields.hpp"

#include "textio/line_scan.hpp"

namespace talquin {
namespace {

// Equality of the lowered field with a value whose letters are small already.
bool lowered_equals(TextView field, TextView value) {
  if (field.size() != value.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (lower_byte(static_cast<unsigned char>(field[i])) != static_cast<unsigned char>(value[i])) {
      return false;
    }
  }
  return true;
}

bool lowered_contains(TextView field, TextView value) {
  // One buffer for each thread that tests records: a field is at most a
  // line, and a line fits.
  thread_local char lowered[32768];
  std::size_t length = field.size() < sizeof lowered ? field.size() : sizeof lowered;
  for (std::size_t i = 0; i < length; ++i) {
    lowered[i] = static_cast<char>(lower_byte(static_cast<unsigned char>(field[i])));
  }
  return find_text(TextView(lowered, length), value) > 0;
}

}  // namespace

CutField cut_field(TextView& rest) {
  std::size_t at = rest.find(field_separator);
  // Position 0 marks the last field. As the rest stays unchanged, a caller that went on would get
  // the same field again.
  if (at == TextView::npos) return CutField{rest, 0};
  CutField cut{rest.substr(0, at), static_cast<Position>(at + 1)};
  rest.remove_prefix(at + 1);
  return cut;
}

TextView clean_field(TextView field) {
  if (!field.empty() && field.front() == quote_character) field.remove_prefix(1);
  // The second emptiness test matters for a field that is a single quote, which the step before
  // has already used up.
  if (!field.empty() && field.back() == quote_character) field.remove_suffix(1);
  return trim_blanks_view(field);
}

ColumnLookup find_column(TextView header_line, TextView column_name) {
  ColumnLookup lookup;
  TextView rest = header_line;
  for (;;) {
    CutField cut = cut_field(rest);
    lookup.index += 1;
    if (lowered_equals(clean_field(cut.field), column_name)) {
      lookup.found = true;
      return lookup;
    }
    // With no match in "a;b;c" the index ends at 3, the last column.
    if (cut.pos == 0) return lookup;
  }
}

TextView record_field(TextView line, Count column_index) {
  // Once no separator is left, every further field is empty.
  const char* from = line.data();
  const char* end = from + line.size();
  // For column 3 of "a;b;c" the field starts after the 2nd separator; column 1 starts at the line
  // itself.
  if (column_index > 1) {
    const char* before =
        find_nth_byte(from, end, field_separator, static_cast<std::size_t>(column_index - 1));
    if (!before) return TextView();
    from = before + 1;
  }
  const char* after = find_nth_byte(from, end, field_separator, 1);
  const char* field_end = after ? after : end;
  return TextView(from, static_cast<std::size_t>(field_end - from));
}

bool record_fails(TextView field, const CheckRule& rule) {
  switch (rule.mode) {
    // True means the record fails. A field of blanks or of two quotes fails here too, since
    // cleaning has left it empty.
    case RuleMode::MustBeFilled: return field.empty();
    case RuleMode::MustEqual: return !lowered_equals(field, rule.rule_value);
    case RuleMode::MustNotEqual: return lowered_equals(field, rule.rule_value);
    case RuleMode::MustNotContain: return lowered_contains(field, rule.rule_value);
  }
  return false;
}

}  // namespace talquin
