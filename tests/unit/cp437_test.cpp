#include "platform/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using talquin::cp437_code_point;
using talquin::cp437_utf8;

struct Glyph {
  unsigned char byte;
  char32_t point;
};

// The edges of each block of the code page, the German letters, and the
// pictures the console shows for control bytes.
constexpr Glyph glyphs[] = {
    {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x09, U'\u25CB'}, {0x0A, U'\u25D9'},
    {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},
    {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'},
    {0x84, U'\u00E4'}, {0x8E, U'\u00C4'}, {0x94, U'\u00F6'}, {0x99, U'\u00D6'}, {0x9A, U'\u00DC'},
    {0x9E, U'\u20A7'}, {0x9F, U'\u0192'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
    {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE0, U'\u03B1'},
    {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFC, U'\u207F'},
    {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
};

TEST(Cp437, ChosenBytesShowTheirCharacters) {
  for (const Glyph& g : glyphs) {
    EXPECT_EQ(static_cast<unsigned>(cp437_code_point(g.byte)), static_cast<unsigned>(g.point))
        << "byte " << std::hex << int{g.byte};
  }
}

TEST(Cp437, UmlautsInUtf8) {
  EXPECT_EQ(cp437_utf8(0x84), "\xC3\xA4");      // ä
  EXPECT_EQ(cp437_utf8(0xE1), "\xC3\x9F");      // ß
  EXPECT_EQ(cp437_utf8(0xC9), "\xE2\x95\x94");  // ╔
  EXPECT_EQ(cp437_utf8('a'), "a");
}

// Decodes one UTF-8 sequence strictly: the shortest form, no surrogates.
bool decode(std::string_view bytes, char32_t& point) {
  if (bytes.empty() || bytes.size() > 4) return false;
  auto unit = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if ((unit(i) & 0xC0) != 0x80) return false;
  }
  switch (bytes.size()) {
    case 1: point = unit(0); return unit(0) < 0x80;
    case 2:
      point = (char32_t{unit(0)} & 0x1F) << 6 | (unit(1) & 0x3F);
      return (unit(0) & 0xE0) == 0xC0 && point >= 0x80;
    case 3:
      point = (char32_t{unit(0)} & 0x0F) << 12 | (char32_t{unit(1)} & 0x3F) << 6 | (unit(2) & 0x3F);
      return (unit(0) & 0xF0) == 0xE0 && point >= 0x800 && (point < 0xD800 || point > 0xDFFF);
    default: return false;  // every character of the code page is below U+10000
  }
}

TEST(Cp437, EveryEncodingDecodesToItsCodePoint) {
  for (int b = 0; b < 256; ++b) {
    auto byte = static_cast<unsigned char>(b);
    char32_t point = 0;
    ASSERT_TRUE(decode(cp437_utf8(byte), point)) << "byte " << b;
    EXPECT_EQ(static_cast<unsigned>(point), static_cast<unsigned>(cp437_code_point(byte)))
        << "byte " << b;
  }
}

TEST(Cp437, NoByteShowsAsAControlCharacter) {
  // Whatever the byte, the terminal receives a printable character and is
  // never driven by it.
  for (int b = 0; b < 256; ++b) {
    char32_t point = cp437_code_point(static_cast<unsigned char>(b));
    EXPECT_TRUE(point >= 0x20 && point != 0x7F && (point < 0x80 || point >= 0xA0)) << "byte " << b;
  }
}

TEST(Cp437, EveryByteHasACharacterOfItsOwn) {
  // Only 00h shares its picture, the empty cell, with the blank 20h.
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    EXPECT_TRUE(seen.insert(cp437_code_point(static_cast<unsigned char>(b))).second)
        << "byte " << b;
  }
}

}  // namespace
