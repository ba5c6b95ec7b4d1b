#include "checker/hint_text.hpp"

namespace talquin {
namespace {

bool printable(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

void add_hex(Text& out, unsigned char byte) {
  out += "\\x";
  out.push_back("0123456789ABCDEF"[byte >> 4]);
  out.push_back("0123456789ABCDEF"[byte & 0xF]);
}

}  // namespace

Text shown_bytes(TextView bytes, std::size_t most) {
  Text shown;
  std::size_t length = bytes.size() < most ? bytes.size() : most;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (printable(byte)) shown.push_back(static_cast<char>(byte));
    else add_hex(shown, byte);
  }
  if (length < bytes.size()) shown += "...";
  return shown;
}

Text shell_word(TextView bytes) {
  bool bare = !bytes.empty();  // a word the shell takes as it is
  bool plain = true;           // printable ASCII alone
  for (char c : bytes) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                TextView("_-+=.,:/@%").find(c) != TextView::npos;
    bare = bare && safe;
    plain = plain && printable(static_cast<unsigned char>(c));
  }
  if (bare) return Text(bytes);
  if (plain) {
    Text word = "'";
    for (char c : bytes) {
      if (c == '\'') word += "'\\''";
      else word.push_back(c);
    }
    word += "'";
    return word;
  }
  // Inside $'...' a backslash and a quote are escaped; a \xNN always has
  // two digits, so a hex digit after it stays a byte of its own.
  Text word = "$'";
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      word.push_back('\\');
      word.push_back(c);
    } else if (printable(byte)) {
      word.push_back(c);
    } else {
      add_hex(word, byte);
    }
  }
  word += "'";
  return word;
}

Text command_word(TextView bytes, std::size_t most) {
  Text word = shell_word(bytes);
  if (word.size() > most) return Text();
  return word;
}

}  // namespace talquin
