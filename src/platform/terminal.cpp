#include "platform/terminal.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <strings.h>

namespace talquin {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace {

bool ask_locale() {
  // The environment's locale is taken only for this question: the rest of
  // the tool handles its bytes as code page 437 and must not see the
  // character classes change under it.
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = before != nullptr ? before : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace

bool locale_is_utf8() {
  static const bool utf8 = ask_locale();
  return utf8;
}

bool terminal_size(int fd, int& columns, int& rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  if (size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace talquin
