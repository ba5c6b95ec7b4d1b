/*
 * Prints the console line of a failing record. The constructor captures that line for the lowest
 * and the highest number of each digit count and keeps a template where the two differ in the
 * digits alone; later lines patch the digits in and send the bytes. Where no template was made,
 * the items are printed one by one.
 */
#include "checker/failing_line.hpp"

#include <string>

#include "checker/line_marks.hpp"
#include "textio/console.hpp"
#include "textio/console_capture.hpp"
#include "textio/number_text.hpp"

namespace talquin {
namespace {

struct FailingLineItems {
  Count record_number;
  TextView quoted_name;
};

void print_failing_items(const void* context) {
  const auto& items = *static_cast<const FailingLineItems*>(context);
  print_text("Line", ItemEnding::StayOnLine);
  print_number(items.record_number, ItemEnding::StayOnLine);
  print_text("doesn't contains the correct value ", ItemEnding::StayOnLine);
  print_text(items.quoted_name, ItemEnding::EndLine);
}

}  // namespace

// The bytes of the lowest and the highest number of `digits` digits differ
// in the digits alone, or the shape is not used.
void FailingLinePrinter::make_shape(int digits, Count low) {
  const Count high = low * 10 - 1;
  Text a, b;
  FailingLineItems items_a{digits == 1 ? 1 : low, quoted_name_};
  FailingLineItems items_b{high, quoted_name_};
  if (!capture_console_line(print_failing_items, &items_a, a, 8192) ||
      !capture_console_line(print_failing_items, &items_b, b, 8192) || a.size() != b.size()) {
    return;
  }
  // Narrows the two lines to the span where they differ. With two digits they hold 10 and 99,
  // which share no digit, so the span must be exactly the number.
  std::size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  std::size_t last = a.size();
  while (last > first && a[last - 1] == b[last - 1]) --last;
  if (last - first != static_cast<std::size_t>(digits) ||
      a.compare(first, last - first, std::to_string(items_a.record_number)) != 0 ||
      b.compare(first, last - first, std::to_string(high)) != 0) {
    return;
  }
  shapes_[digits] = Shape{true, a, first};
}

FailingLinePrinter::FailingLinePrinter(TextView quoted_name) : quoted_name_(quoted_name) {
  if (quoted_name.size() > 4096) return;
  Count low = 1;
  for (int digits = 1; digits <= 7; ++digits, low *= 10) make_shape(digits, low);
}

// The line must be shown before it is marked, since the mark takes the console's position then as
// the line's end.
void FailingLinePrinter::print(Count record_number, const FileSizes& files_before) {
  show(record_number);
  mark_failing_line(files_before);
}

void FailingLinePrinter::show(Count record_number) {
  int digits = 0;
  char text[8];
  if (record_number > 0 && record_number < 10000000) {
    // Digits come out lowest first, 407 as 7, 0, 4, so the copy below runs backwards.
    for (Count rest = record_number; rest > 0; rest /= 10) {
      text[digits++] = static_cast<char>('0' + rest % 10);
    }
  }
  if (digits == 0 || !shapes_[digits].made) {
    FailingLineItems items{record_number, quoted_name_};
    print_failing_items(&items);
    return;
  }
  Shape& shape = shapes_[digits];
  char* at = shape.bytes.data() + shape.digits_at;
  for (int i = 0; i < digits; ++i) at[i] = text[digits - 1 - i];
  send_console_bytes(shape.bytes.data(), shape.bytes.size());
}

}  // namespace talquin
