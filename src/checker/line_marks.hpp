#pragma once
// The failing records' console lines that may not have gone out yet, each
// with where the record pass's files stood before its record. A console
// that takes its text slowly, or not at all, holds such lines; when the run
// is interrupted they are not waited for, and the files are cut back to the
// first record whose line did not go out whole: no file then holds a failing
// record that the console has not shown.
#include "checker/table_files.hpp"

namespace talquin {

// From now on an interruption cuts the files back so (once for the run; the
// record pass calls it before its first record).
void watch_failing_lines();
// A failing record's line has just been handed to the console; `before` is
// the length of each file before the record's own lines.
void mark_failing_line(const FileSizes& before);

}  // namespace talquin
