#pragma once
// The hints: when the cause of a surprise is clear (a table made on Unix, a
// slip in the argument, a file that failed), a few lines that say so, each
// beginning "talquin: ", with the commands that mend it where they work. What the run shows them is
// gathered as it goes; they are written to standard error at the very end (after the last console
// output and after the screen is given back). They never reach standard
// output or a file and never change the status; an ordinary run has none.
#include <cstddef>

#include "checker/check_rule.hpp"
#include "textio/text.hpp"

namespace talquin {

// The survey's look at each block of the table: whether it holds LF bytes
// and whether it holds a CR at all (each search stops once it has found).
void watch_line_ends(const char* bytes, std::size_t length);
// There was no argument: the usage is shown.
void note_usage_shown();
// The rule, once the argument is split, and the argument as it was typed
// (typed_argument).
void note_rule(const CheckRule& rule, TextView typed);
// The header scan has opened the log, the kept and the rejected file for
// writing: what they held is gone.
void note_results_opened();
// The header line, and whether the rule's column was found in it.
void note_header(TextView header_line, bool found);
// The record pass's totals, at its normal end.
void note_record_totals(Count record_count, Count bad_count);

// Whether the bytes hold UTF-8 text beyond ASCII: at least one multi-byte
// sequence, and no byte that is not part of a well-formed one.
bool holds_utf8_text(TextView bytes);

// Writes the hints that apply, once.
void write_table_hints();

// With false, the hints are gathered as ever but never written: start-up
// passes the run's options on (a test's run that a hint is compared with).
void set_hints_written(bool written);

}  // namespace talquin
