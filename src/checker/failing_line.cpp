#include "checker/failing_line.hpp"

#include <string>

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

// The line's bytes for one count of digits, and where the digits stand.
struct LineShape {
  bool made = false;
  Text bytes;
  std::size_t digits_at = 0;
};

Text g_quoted_name;
LineShape g_shapes[8];  // by the count of digits, 1 to 7

// The bytes of the lowest and the highest number of `digits` digits differ
// in the digits alone, or the shape is not used.
void make_shape(int digits, Count low) {
  const Count high = low * 10 - 1;
  Text a, b;
  FailingLineItems items_a{digits == 1 ? 1 : low, g_quoted_name};
  FailingLineItems items_b{high, g_quoted_name};
  if (!capture_console_line(print_failing_items, &items_a, a, 8192) ||
      !capture_console_line(print_failing_items, &items_b, b, 8192) || a.size() != b.size()) {
    return;
  }
  std::size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  std::size_t last = a.size();
  while (last > first && a[last - 1] == b[last - 1]) --last;
  if (last - first != static_cast<std::size_t>(digits) ||
      a.compare(first, last - first, std::to_string(items_a.record_number)) != 0 ||
      b.compare(first, last - first, std::to_string(high)) != 0) {
    return;
  }
  g_shapes[digits] = LineShape{true, a, first};
}

}  // namespace

void prepare_failing_line(TextView quoted_name) {
  g_quoted_name.assign(quoted_name);
  for (LineShape& shape : g_shapes) shape = LineShape{};
  if (quoted_name.size() > 4096) return;
  Count low = 1;
  for (int digits = 1; digits <= 7; ++digits, low *= 10) make_shape(digits, low);
}

void print_failing_line(Count record_number) {
  int digits = 0;
  char text[8];
  if (record_number > 0 && record_number < 10000000) {
    for (Count rest = record_number; rest > 0; rest /= 10) {
      text[digits++] = static_cast<char>('0' + rest % 10);
    }
  }
  if (digits == 0 || !g_shapes[digits].made) {
    FailingLineItems items{record_number, g_quoted_name};
    print_failing_items(&items);
    return;
  }
  LineShape& shape = g_shapes[digits];
  char* at = shape.bytes.data() + shape.digits_at;
  for (int i = 0; i < digits; ++i) at[i] = text[digits - 1 - i];
  send_console_bytes(shape.bytes.data(), shape.bytes.size());
}

}  // namespace talquin
