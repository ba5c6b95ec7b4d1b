#pragma once
// Hints for tables made on Unix: gathered during the run, written to
// standard error at its very end (after the last console output and after
// the screen is given back), one or two lines each, starting "talquin: ".
// They never reach standard output or a file and never change the status.
#include <cstddef>

#include "checker/check_rule.hpp"
#include "textio/text.hpp"

namespace talquin {

// The survey's look at each block of the table: whether it holds LF bytes
// and whether it holds a CR at all (each search stops once it has found).
void watch_line_ends(const char* bytes, std::size_t length);
// The column was not found in the header line: the hints that explain why.
void note_missing_column(const CheckRule& rule, TextView header_line);

// Whether the bytes hold UTF-8 text beyond ASCII: at least one multi-byte
// sequence, and no byte that is not part of a well-formed one.
bool holds_utf8_text(TextView bytes);

// Writes the hints that apply, once.
void write_table_hints();

}  // namespace talquin
