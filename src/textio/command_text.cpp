#include "textio/command_text.hpp"

#include "runend/reports.hpp"

namespace talquin {

Text command_tail(int argc, char** argv) {
  // Linux hands over a list of words; joined with one blank each they make
  // the tail, so `talquin a==b /q` and `talquin "a==b /q"` are the same.
  Text tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail.append(argv[i]);
  }
  return tail;
}

std::size_t command_text_start(TextView tail) {
  std::size_t start = 0;
  while (start < tail.size() && static_cast<unsigned char>(tail[start]) == blank) ++start;
  return start;
}

Text prepare_command_text(TextView tail, CallSite site) {
  const std::size_t start = command_text_start(tail);
  std::size_t end = start;
  while (end < tail.size() && tail[end] != '\r' && tail[end] != '\0') ++end;
  // Longer than any text can be: the failure of a text beyond the limit.
  if (end - start > static_cast<std::size_t>(max_text_length)) report_failure(bad_call, site);
  Text text = make_text(tail.substr(start, end - start), site);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return text;
}

}  // namespace talquin
