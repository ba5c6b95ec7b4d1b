#include "platform/printer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/retry.hpp"
#include "platform/write_all.hpp"

namespace talquin {

namespace {

bool g_echo = false;

enum class PrinterState { Unopened, Open, Dropped };

PrinterState g_state = PrinterState::Unopened;
int g_printer_fd = -1;

void open_printer() {
  const char* named = std::getenv("TALQUIN_PRINTER");
  // Never waits: a FIFO without a reader or a busy device refuses at once
  // and counts as missing, and a printer that cannot take the echo now
  // (EAGAIN) is dropped, so that nothing here holds up the run or its end.
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const char* path = "/dev/lp0";
  if (named != nullptr && named[0] != '\0') {
    // A named target may be a plain file that does not exist yet; the
    // default device is never made up as a file when it is missing.
    path = named;
    flags |= O_CREAT;
  }
  int fd = retry_interrupted([path, flags] { return ::open(path, flags, 0666); });
  if (fd < 0) {
    g_state = PrinterState::Dropped;  // no printer for this run: not tried again
    return;
  }
  g_printer_fd = fd;
  g_state = PrinterState::Open;
}

void drop_printer() {
  ::close(g_printer_fd);
  g_printer_fd = -1;
  g_state = PrinterState::Dropped;
}

}  // namespace

bool printer_echo_on() { return g_echo; }
void set_printer_echo(bool on) { g_echo = on; }

void printer_send(const char* bytes, std::size_t length) {
  if (g_state == PrinterState::Unopened) open_printer();
  if (g_state != PrinterState::Open) return;
  // A printer that fails once (out of paper, unplugged, a full disk, full
  // for now: its handle never waits) gets nothing more: a half-printed rest
  // would only mislead.
  if (write_all(g_printer_fd, bytes, length).end != WriteEnd::Done) drop_printer();
}

void printer_close() {
  if (g_state != PrinterState::Open) return;
  ::close(g_printer_fd);
  g_printer_fd = -1;
  g_state = PrinterState::Unopened;
}

}  // namespace talquin
