#include "platform/terminal.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <strings.h>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>

namespace talquin {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace {

// What is known of the terminals for the run, in one record.
struct TerminalFacts {
  // Whether standard output is no terminal. Read by the stop's handler
  // (SIGTSTP) and by the terminate handler, which may run on any thread:
  // a lock-free atomic, so each sees a whole value. Start-up (or a test)
  // sets it before either can run.
  std::atomic<bool> output_redirected{false};
  // A change of the window's size not yet taken: set by the SIGWINCH
  // handler, taken (and cleared) by the main flow with one exchange, so a
  // change that comes meanwhile is not lost.
  std::atomic<bool> window_changed{false};
  // The rest is the main flow's alone. Whether standard input is no
  // terminal.
  bool input_redirected = false;
  // The locale's character set and whether it is UTF-8, asked at the first
  // question (the environment does not change during the run).
  bool codeset_asked = false;
  std::string codeset;
  bool utf8 = false;
};
static_assert(std::atomic<bool>::is_always_lock_free);

TerminalFacts g_terminal;

constexpr const char c_codeset[] = "ANSI_X3.4-1968";  // the C locale's, ASCII

// A locale that is named but not installed makes setlocale fail; its name
// still says what the terminal shows: the first of LC_ALL, LC_CTYPE and LANG
// that is set decides, as it would for an installed one. Without a
// character set in the name it is the C locale's.
std::string named_codeset() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string set = value;
    std::size_t dot = set.find('.');
    if (dot == std::string::npos) break;
    return set.substr(dot + 1, set.find('@', dot) - dot - 1);
  }
  return c_codeset;
}

std::string ask_codeset() {
  // The environment's locale is taken only for this question: the rest of
  // the tool handles its bytes as code page 437 and must not see the
  // character classes change under it.
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = before != nullptr ? before : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* answer = ::nl_langinfo(CODESET);
    codeset = answer != nullptr && *answer != '\0' ? answer : c_codeset;
  } else {
    codeset = named_codeset();
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return codeset;
}

}  // namespace

const std::string& locale_codeset() {
  if (!g_terminal.codeset_asked) {
    g_terminal.codeset = ask_codeset();
    const char* set = g_terminal.codeset.c_str();
    g_terminal.utf8 = ::strcasecmp(set, "UTF-8") == 0 || ::strcasecmp(set, "UTF8") == 0;
    g_terminal.codeset_asked = true;
  }
  return g_terminal.codeset;
}

bool locale_is_utf8() {
  locale_codeset();
  return g_terminal.utf8;
}

bool terminal_addresses_cursor() {
  // Without a terminal database the name is all there is to go by: "dumb"
  // (and no name at all) is a terminal that prints text and nothing else.
  const char* name = std::getenv("TERM");
  if (name == nullptr || *name == '\0') return false;
  std::string term = name;
  return term != "dumb" && term.rfind("dumb-", 0) != 0 && term != "unknown";
}

namespace {

void on_window_change(int) { g_terminal.window_changed.store(true); }

}  // namespace

void learn_redirection() {
  set_redirection(!is_terminal(STDIN_FILENO), !is_terminal(STDOUT_FILENO));
}

void set_redirection(bool input, bool output) {
  g_terminal.input_redirected = input;
  g_terminal.output_redirected.store(output);
}

bool input_redirected() { return g_terminal.input_redirected; }
bool output_redirected() { return g_terminal.output_redirected.load(); }

void watch_window_size() {
  struct sigaction action = {};
  action.sa_handler = on_window_change;
  sigemptyset(&action.sa_mask);
  // A read or write under way just goes on: the new size is taken at the
  // next console item.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

bool window_size_changed() { return g_terminal.window_changed.exchange(false); }

bool terminal_size(int fd, int& columns, int& rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  if (size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace talquin
