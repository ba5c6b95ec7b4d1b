#pragma once
// The plain model of the reading and checking rules, written byte by byte
// from the rules and sharing no code with the tool: the property test and
// the fuzz targets compare the tool with it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// The lines of a table file: a CR ends a line unless it directly follows
// the LF run of that line; an LF right after the ending CR belongs to no
// line; NUL bytes are left out; the first 1Ah ends the data.
inline std::vector<std::string> lines_of(std::string_view file) {
  std::string_view data = file.substr(0, file.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {  // a byte is left: a line can be read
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

// 1-based position of t in s; 0 for none; the empty t is found at 1 in any
// s that is not empty.
inline std::size_t find_in(std::string_view s, std::string_view t) {
  if (s.empty()) return 0;
  if (t.empty()) return 1;
  for (std::size_t at = 0; at + t.size() <= s.size(); ++at) {
    if (s.substr(at, t.size()) == t) return at + 1;
  }
  return 0;
}

// A field without one quote at each end and without blanks at its ends.
inline std::string cleaned(std::string_view field) {
  std::string f(field);
  if (!f.empty() && f.front() == '"') f.erase(0, 1);
  if (!f.empty() && f.back() == '"') f.pop_back();
  return trimmed(f);
}

// The command text of a command tail: leading blanks dropped, cut at the
// first CR or NUL, small letters made capitals.
inline std::string command_text(std::string_view tail) {
  std::size_t from = 0;
  while (from < tail.size() && tail[from] == ' ') ++from;
  std::string text;
  for (std::size_t i = from; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    char c = tail[i];
    text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
  }
  return text;
}

// A record's field: cut `index` times at ";" from the front; empty once
// the separators have run out.
inline std::string field_of(const std::string& line, std::size_t index) {
  std::string rest = line, field;
  for (std::size_t k = 0; k < index; ++k) {
    std::size_t at = rest.find(';');
    if (at == std::string::npos) {
      field = rest;
      rest.clear();
    } else {
      field = rest.substr(0, at);
      rest = rest.substr(at + 1);
    }
  }
  return field;
}

}  // namespace model
