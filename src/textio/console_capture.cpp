/*
 * Lets a line be captured only if the console column is 0 before and after it, and sends kept
 * bytes without print_item's fit rule.
 */
#include "textio/console_capture.hpp"

#include "platform/stdout.hpp"
#include "platform/terminal.hpp"
#include "textio/console.hpp"

namespace talquin {

bool capture_console_line(void (*print)(const void* context), const void* context, Text& bytes,
                          std::size_t limit) {
  if (!output_redirected() || console_column() != 0) return false;
  // A print that leaves its line open also gives false, even when out_capture succeeded.
  return out_capture(print, context, bytes, limit) && console_column() == 0;
}

void send_console_bytes(const char* bytes, std::size_t length) { out_write(bytes, length); }

}  // namespace talquin
