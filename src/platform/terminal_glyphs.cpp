#include "platform/terminal_glyphs.hpp"

#include <iconv.h>

#include <array>
#include <cstdint>

#include "platform/cp437.hpp"
#include "platform/terminal.hpp"

namespace talquin {
namespace {

// A character that the set has not (in one byte), or a byte that would
// work a terminal's control: shown as a question mark.
constexpr char unknown = '?';

// What iconv_open answers for a set it does not know.
const iconv_t no_conversion = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// The glyphs for the locale's set, made at the first glyph (a run whose
// output is redirected shows none). The main flow's alone: the screen is
// drawn there, never from a handler.
struct GlyphTable {
  bool made = false;
  bool utf8 = true;  // UTF-8 takes cp437_utf8; `single` is then not made
  // One byte of the locale's set a character.
  std::array<char, 256> single{};
};

GlyphTable g_glyphs;

// The one byte of the set for a code page 437 byte, by iconv (`there`).
// The code page's characters from 80h on are all printable ones beyond the
// C1 controls, so a byte of 80h-9Fh that stands for one in the set is a
// printable character there (the florin of Windows-1252 at 83h), never a
// control. More than one byte may be a character two cells wide (a CJK
// set): a question mark instead.
char single_byte(iconv_t there, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* from = in;
  char* to = out;
  std::size_t from_left = 1;
  std::size_t to_left = sizeof out;
  iconv(there, nullptr, nullptr, nullptr, nullptr);
  if (iconv(there, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1))
    return unknown;
  if (sizeof out - to_left != 1) return unknown;
  return out[0];
}

void make_glyphs() {
  g_glyphs.made = true;
  g_glyphs.utf8 = locale_is_utf8();
  if (g_glyphs.utf8) return;
  std::array<char, 256>& single = g_glyphs.single;
  for (unsigned byte = 0; byte < 256; ++byte) single[byte] = static_cast<char>(byte);
  // The control bytes (and 7Fh) would work the terminal's controls; 00h is
  // an empty cell.
  for (unsigned byte = 0; byte < 0x20; ++byte) single[byte] = unknown;
  single[0x00] = ' ';
  single[0x7F] = unknown;
  iconv_t there = iconv_open(locale_codeset().c_str(), "IBM437");
  for (unsigned byte = 0x80; byte < 256; ++byte) {
    single[byte] =
        there == no_conversion ? unknown : single_byte(there, static_cast<unsigned char>(byte));
  }
  if (there != no_conversion) iconv_close(there);
}

}  // namespace

std::string_view terminal_glyph(unsigned char byte) {
  if (!g_glyphs.made) make_glyphs();
  if (g_glyphs.utf8) return cp437_utf8(byte);
  return {&g_glyphs.single[byte], 1};
}

}  // namespace talquin
