#include "checker/table_hints.hpp"

#include <cstring>

#include "checker/fields.hpp"
#include "platform/progress_line.hpp"

namespace talquin {
namespace {

constexpr TextView byte_order_mark = "\xEF\xBB\xBF";

bool g_lf_seen = false;
bool g_cr_seen = false;
bool g_bom_in_first_name = false;
bool g_utf8_in_names = false;

constexpr std::string_view lf_hint =
    "talquin: TALQUIN.INP has LF line ends but no CR, so it was read as one line;\n"
    "talquin: convert it first, e.g. with unix2dos or sed 's/$/\\r/'.\n";
constexpr std::string_view bom_hint =
    "talquin: the first column name starts with a UTF-8 byte order mark (EF BB BF),\n"
    "talquin: which is part of that name here; save the table without it.\n";
constexpr std::string_view utf8_hint =
    "talquin: letters beyond A-Z (umlauts, accents) in column names are compared\n"
    "talquin: byte for byte: case and encoding must match the header exactly.\n";

}  // namespace

void watch_line_ends(const char* bytes, std::size_t length) {
  if (!g_cr_seen && std::memchr(bytes, '\r', length)) g_cr_seen = true;
  if (!g_lf_seen && std::memchr(bytes, '\n', length)) g_lf_seen = true;
}

bool holds_utf8_text(TextView bytes) {
  bool beyond_ascii = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t more;
    unsigned least;  // the smallest code point of the form: no overlong forms
    unsigned code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, least = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, least = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, least = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + more >= bytes.size()) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    beyond_ascii = true;
    i += more + 1;
  }
  return beyond_ascii;
}

void note_missing_column(const CheckRule& rule, TextView header_line) {
  // The start of the first name as the header scan cleans it: one quote at
  // the front, then the blanks. (The cleaning itself stays with the record
  // loop alone, where it is inlined.)
  TextView first = header_line.substr(0, header_line.find(field_separator));
  if (!first.empty() && first.front() == quote_character) first.remove_prefix(1);
  while (!first.empty() && static_cast<unsigned char>(first.front()) == blank)
    first.remove_prefix(1);
  TextView names = header_line;
  if (first.substr(0, byte_order_mark.size()) == byte_order_mark) {
    g_bom_in_first_name = true;
    // The mark alone says nothing about the names' letters.
    std::size_t at = header_line.find(byte_order_mark);
    names = header_line.substr(at + byte_order_mark.size());
  }
  if (holds_utf8_text(rule.column_name) || holds_utf8_text(names)) g_utf8_in_names = true;
}

void write_table_hints() {
  if (g_lf_seen && !g_cr_seen) error_write(lf_hint);
  if (g_bom_in_first_name) error_write(bom_hint);
  if (g_utf8_in_names) error_write(utf8_hint);
  g_lf_seen = g_cr_seen = g_bom_in_first_name = g_utf8_in_names = false;
}

}  // namespace talquin
