#pragma once
// What a line of a table file is, as a table of byte strings and the lines
// they hold: a CR ends a line, and an LF right after it belongs to neither
// line; an LF is a line byte, and so is one CR right after an LF run; NUL
// bytes are left out; the first 1Ah ends the data. The reader's unit test
// and the end-to-end check both go through every case.
#include <string>
#include <vector>

struct LineRuleCase {
  std::string bytes;
  std::vector<std::string> lines;
};

inline std::vector<LineRuleCase> line_rule_cases() {
  using namespace std::string_literals;
  std::string others;  // every byte value that is no line end, NUL or 1Ah
  for (int b = 1; b < 256; ++b)
    if (b != 0x0A && b != 0x0D && b != 0x1A) others += static_cast<char>(b);
  return {
      {"", {}},
      {"\x1A", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},
      {"abc\r", {"abc"}},
      {"abc\r\n\r\n", {"abc", ""}},
      {"\r\n", {""}},
      {"a\rb", {"a", "b"}},  // a lone CR ends a line
      {"a\r\r\n", {"a", ""}},
      {"a\r\rb\r\n", {"a", "", "b"}},
      {"a\nb\n", {"a\nb\n"}},      // LF alone is a line byte
      {"a\n\rb\r\n", {"a\n\rb"}},  // a CR after an LF run is too
      {"a\n\n\rb\r", {"a\n\n\rb"}},
      {"a\n\n\r\rb", {"a\n\n\r", "b"}},  // but only one CR
      {"a\n\r\rb", {"a\n\r", "b"}},
      {"a\n\r\nb\r", {"a\n\r\nb"}},  // a new LF run after the CR
      {"a\n\r\nb\r\n", {"a\n\r\nb"}},
      {"\n\r\n", {"\n\r\n"}},
      {"a\n\0\r"s, {"a\n"}},  // a NUL breaks the LF run
      {"a\n\0\rb"s, {"a\n", "b"}},
      {"a\0b\r\n"s, {"ab"}},  // NUL bytes are left out
      {"\0"s, {""}},
      {"\0\r\n"s, {""}},
      {"a\tb", {"a\tb"}},
      {"ab\x1A"
       "cd\r\n",
       {"ab"}},  // the end-of-data mark ends everything
      {"abc\r\x1A", {"abc"}},
      {"abc\r\n\x1A\r\nmore\r\n", {"abc"}},
      {"\x1A"
       "abc\r\n",
       {}},
      {"\xFF\x80;\x84\r\n", {"\xFF\x80;\x84"}},
      {others + "\r\n", {others}},
  };
}
