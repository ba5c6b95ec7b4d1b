#include "textio/console_capture.hpp"

#include "platform/stdout.hpp"
#include "runctl/finish_run.hpp"
#include "textio/console.hpp"

namespace talquin {

bool capture_console_line(void (*print)(const void* context), const void* context, Text& bytes,
                          std::size_t limit) {
  using namespace out_detail;
  if (!output_redirected || console_column() != 0 || limit > gather_size) return false;
  out_flush();  // the gathering buffer is empty: what comes now is the line
  print(context);
  bool kept = waiting <= limit && console_column() == 0;
  if (kept) bytes.assign(gathered, waiting);
  waiting = 0;
  return kept;
}

void send_console_bytes(const char* bytes, std::size_t length) { out_write(bytes, length); }

}  // namespace talquin
