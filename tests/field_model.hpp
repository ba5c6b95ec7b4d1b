#pragma once
// A record's field as a deliberately plain model: cut `index` times at ";"
// from the front; empty once the separators have run out. Shared by the
// property test and the field fuzzer, and by nothing of the tool.
#include <cstddef>
#include <string>

inline std::string model_field_of(const std::string& line, std::size_t index) {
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
