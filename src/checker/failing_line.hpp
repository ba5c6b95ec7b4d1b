#pragma once
// The failing-record line on the console: "Line", the record number,
// "doesn't contains the correct value " and the quoted column name, four
// items that the fit rule places. On a redirected console the line's bytes
// are made once for each count of digits by the console itself and then
// copied with the digits put in, since where the items fall depends on
// their lengths alone.
#include "checker/table_files.hpp"
#include "textio/text.hpp"

namespace talquin {

class FailingLinePrinter {
 public:
  // Makes the line's bytes ready for `quoted_name`; the run's lines all
  // name it.
  explicit FailingLinePrinter(TextView quoted_name);
  // The line of record `record_number`, whose own lines have not yet gone
  // into the files, which hold `files_before` bytes each: an interruption
  // that finds the line not out cuts them back to that (line_marks).
  void print(Count record_number, const FileSizes& files_before);

 private:
  // The line's bytes for one count of digits, and where the digits stand.
  struct Shape {
    bool made = false;
    Text bytes;
    std::size_t digits_at = 0;
  };
  void make_shape(int digits, Count low);
  void show(Count record_number);

  Text quoted_name_;
  Shape shapes_[8];  // by the count of digits, 1 to 7
};

}  // namespace talquin
