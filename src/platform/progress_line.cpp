#include "platform/progress_line.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/terminal.hpp"
#include "platform/write_all.hpp"

namespace talquin {
namespace {

std::size_t g_shown_length = 0;  // characters the line holds now

}  // namespace

std::int64_t coarse_milliseconds() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t regular_file_size(const char* name) {
  struct stat facts = {};
  if (::stat(name, &facts) != 0 || !S_ISREG(facts.st_mode)) return -1;
  return static_cast<std::int64_t>(facts.st_size);
}

void error_write(std::string_view text) { write_all(STDERR_FILENO, text.data(), text.size()); }

void progress_show(std::string_view text) {
  int columns = 80;
  int rows = 0;
  terminal_size(STDERR_FILENO, columns, rows);
  // The last column stays free: a terminal that wraps there would leave the
  // cursor on the next row, out of reach of the CR.
  std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  if (text.size() > room) text = text.substr(0, room);
  std::string line = "\r";
  line.append(text);
  if (g_shown_length > text.size()) {
    // Shorter than before: blanks over the rest, then back behind the text.
    line.append(g_shown_length - text.size(), ' ');
    line.append("\r");
    line.append(text);
  }
  error_write(line);
  g_shown_length = text.size();
}

void progress_clear() {
  if (g_shown_length == 0) return;
  std::string line = "\r";
  line.append(g_shown_length, ' ');
  line.append("\r");
  error_write(line);
  g_shown_length = 0;
}

}  // namespace talquin
