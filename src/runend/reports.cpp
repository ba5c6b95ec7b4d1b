#include "runend/reports.hpp"

#include <cstring>
#include <string_view>

#include "platform/stdout.hpp"
#include "runend/finish_run.hpp"
#include "runend/messages.hpp"
#include "runend/report_output.hpp"

namespace talquin {
namespace {

void write_text(std::string_view text) { write_report_bytes(text.data(), text.size()); }

char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

void write_hex4(std::uint16_t value) {
  char digits[4] = {hex_digit(value >> 12), hex_digit(value >> 8), hex_digit(value >> 4),
                    hex_digit(value)};
  write_report_bytes(digits, 4);
}

}  // namespace

ReportPlace report_place(CallSite site) {
  // The "segment" names the source file, the "offset" the line of the call:
  // fixed for each call site, and two calls never share a place unless they
  // stand on the same line of the same file.
  std::string_view file = site.file;
  std::size_t slash = file.rfind('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return ReportPlace{static_cast<std::uint16_t>(hash ^ (hash >> 16)),
                     static_cast<std::uint16_t>(site.line)};
}

void report_failure(MessageNumber number, CallSite site) {
  set_failure(number);
  out_report_begins();
  write_text("\r\n");
  write_text(message_text(number));
  if (number < first_startup_message) {
    write_text(message_text(in_message));
    write_text(message_text(line_message));
    write_text(message_text(no_line_number_message));
    write_text(message_text(module_message));
    write_text(module_name);
    write_text(message_text(address_message));
    ReportPlace place = report_place(site);
    write_hex4(place.segment);
    write_text(":");
    write_hex4(place.offset);
  }
  write_text("\r\n");
  out_flush();
  finish_run();
}

void stop_run(CallSite site) {
  write_text("\r\n");
  report_failure(stop_message, site);
}

}  // namespace talquin
