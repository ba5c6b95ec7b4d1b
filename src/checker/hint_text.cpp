/*
 * Turns raw bytes into text for hints, either as printable ASCII cut to a length or as a single
 * shell word.
 */
#include "checker/hint_text.hpp"

namespace talquin {

Text shown_bytes(TextView bytes, std::size_t most) {
  Text shown;
  std::size_t length = bytes.size() < most ? bytes.size() : most;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown.push_back(static_cast<char>(byte));
    } else {
      shown += "\\x";
      // The high half of the byte comes first, so 0x94 gives 9 and then 4.
      shown.push_back("0123456789ABCDEF"[byte >> 4]);
      shown.push_back("0123456789ABCDEF"[byte & 0xF]);
    }
  }
  if (length < bytes.size()) shown += "...";
  return shown;
}

Text shell_word(TextView bytes) {
  // An empty word starts as not bare, so it comes out as two quotes and is not lost as an
  // argument.
  bool bare = !bytes.empty();  // a word the shell takes as it is
  for (char c : bytes) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                TextView("_-+=.,:/@%").find(c) != TextView::npos;
    bare = bare && safe;
  }
  if (bare) return Text(bytes);
  Text word = "'";
  for (char c : bytes) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again.
    if (c == '\'') word += "'\\''";
    else word.push_back(c);
  }
  word += "'";
  return word;
}

}  // namespace talquin
