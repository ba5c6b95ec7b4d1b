#include "runend/report_output.hpp"

#include "platform/screen.hpp"
#include "platform/stdout.hpp"
#include "platform/terminal.hpp"

namespace talquin {

void write_report_bytes(const char* bytes, std::size_t length) {
  if (output_redirected()) {
    out_write(bytes, length);
    return;
  }
  // At the terminal the bytes are shown as characters; CR and LF keep their
  // terminal meaning, so a report's CR LF is one line end.
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r') screen_carriage_return();
    else if (byte == '\n') screen_new_row();
    else screen_put_glyph(byte);
  }
}

}  // namespace talquin
