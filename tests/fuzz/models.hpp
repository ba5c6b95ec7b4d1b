#pragma once
// Plain models for the fuzz targets, written byte by byte from the rules and
// sharing no code with the tool. A target compares the tool's answer with
// these and aborts on the first difference, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.hpp"
#include "runctl/end/finish_run.hpp"

namespace fuzz_model {

// Every end of a run is unexpected in a fuzz target: the run's closing
// action turns it into a crash, after the report has been written.
inline void abort_at_run_end() {
  std::fprintf(stderr, "the run ended, failure number %04X\n", talquin::failure_number());
  std::abort();
}

inline void prepare_target() {
  talquin::set_redirection(true, true);  // reports go to standard output as bytes; never an exit prompt
  talquin::at_close(abort_at_run_end);
}

[[noreturn]] inline void differs(const char* what, std::string_view actual, std::string_view expected) {
  auto show = [](std::string_view s) {
    std::string out;
    char buf[8];
    for (const char byte : s) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        out += static_cast<char>(c);
      } else {
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
      }
    }
    return out;
  };
  std::fprintf(stderr, "%s differs\n  actual:   [%s]\n  expected: [%s]\n", what, show(actual).c_str(),
               show(expected).c_str());
  std::abort();
}

inline void expect_same(const char* what, std::string_view actual, std::string_view expected) {
  if (actual != expected) differs(what, actual, expected);
}

inline void expect_true(const char* what, bool holds) {
  if (!holds) differs(what, "false", "true");
}

// The lines of a file: a CR ends a line unless it directly follows the LF
// run of that line; an LF right after the ending CR belongs to no line; NUL
// bytes are left out; the first 1Ah ends the data.
inline std::vector<std::string> lines_of(std::string_view file) {
  std::string_view data = file.substr(0, file.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      char c = data[i++];
      if (c == '\r') {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      if (c == '\n') {
        line += c;
        while (i < data.size() && data[i] == '\n') line += data[i++];
        if (i < data.size() && data[i] == '\r') line += data[i++];
        continue;
      }
      if (c == '\0') continue;
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

inline std::string trimmed(std::string_view s) {
  std::size_t from = 0, to = s.size();
  while (to > from && s[to - 1] == ' ') --to;
  while (from < to && s[from] == ' ') ++from;
  return std::string(s.substr(from, to - from));
}

// 1-based; 0 for none; the empty text is found at 1 in a text that is not empty.
inline std::size_t find_in(std::string_view s, std::string_view t) {
  if (s.empty()) return 0;
  if (t.empty()) return 1;
  for (std::size_t at = 0; at + t.size() <= s.size(); ++at) {
    if (s.substr(at, t.size()) == t) return at + 1;
  }
  return 0;
}

inline std::string cleaned(std::string_view field) {
  std::string f(field);
  if (!f.empty() && f.front() == '"') f.erase(0, 1);
  if (!f.empty() && f.back() == '"') f.pop_back();
  return trimmed(f);
}

}  // namespace fuzz_model
