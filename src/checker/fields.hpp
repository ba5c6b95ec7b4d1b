#pragma once
// Cutting a line into fields at ";" and cleaning a field. Views into the
// line: the record loop looks at every record without making a text.
#include "checker/check_rule.hpp"
#include "textio/text.hpp"

namespace talquin {

inline constexpr char field_separator = ';';
inline constexpr char quote_character = '"';

struct CutField {
  TextView field;
  Position pos;  // position of the separator in the rest; 0 when none
};

// The next field of `rest`; with a separator, `rest` becomes what follows
// it; without one, the field is the whole rest and `rest` is left as it is.
CutField cut_field(TextView& rest);
// Drops one quote at the front, then one at the end, then the blanks at
// both ends.
TextView clean_field(TextView field);

struct ColumnLookup {
  bool found = false;
  Count index = 0;  // the column's position; not found: the number of fields
};
// The first field of the header line whose cleaned text, lowered, is the
// column name (whose letters are small already).
ColumnLookup find_column(TextView header_line, TextView column_name);
// Field number `column_index` of a record line; empty when the line has
// fewer fields.
TextView record_field(TextView line, Count column_index);
// The rule test, on a cleaned field (lowered here for the comparison).
bool record_fails(TextView field, const CheckRule& rule);

}  // namespace talquin
