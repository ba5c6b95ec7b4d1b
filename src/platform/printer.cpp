#include "platform/printer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/retry.hpp"
#include "platform/write_all.hpp"

namespace talquin {

namespace {

enum class PrinterConnection {
  Closed,  // not opened yet, or closed after use: opened at the next echo
  Open,
  Dropped,  // could not be opened or written: not tried again in this run
};

// The printer for the run. The main flow's alone: the echo is switched
// between two steps (the Ctrl+P request) and fed with the screen's text.
struct Printer {
  bool echo = false;
  PrinterConnection connection = PrinterConnection::Closed;
  int fd = -1;
};

Printer g_printer;

void open_printer() {
  const char* named = std::getenv("TALQUIN_PRINTER");
  // Never waits: a FIFO without a reader or a busy device refuses at once
  // and counts as missing, and a printer that cannot take the echo now
  // (EAGAIN) is dropped, so that nothing here holds up the run or its end.
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const char* path = "/dev/lp0";
  if (named != nullptr && named[0] != '\0') {
    // A named target may be a regular file that does not exist yet; the
    // default device is never made up as a file when it is missing.
    path = named;
    flags |= O_CREAT;
  }
  int fd = retry_interrupted([path, flags] { return ::open(path, flags, 0666); });
  if (fd < 0) {
    g_printer.connection = PrinterConnection::Dropped;
    return;
  }
  g_printer.fd = fd;
  g_printer.connection = PrinterConnection::Open;
}

void drop_printer() {
  ::close(g_printer.fd);
  g_printer.fd = -1;
  g_printer.connection = PrinterConnection::Dropped;
}

}  // namespace

bool printer_echo_on() { return g_printer.echo; }
void set_printer_echo(bool on) { g_printer.echo = on; }

void printer_send(const char* bytes, std::size_t length) {
  if (g_printer.connection == PrinterConnection::Closed) open_printer();
  if (g_printer.connection != PrinterConnection::Open) return;
  // A printer that fails once (out of paper, unplugged, a full disk, full
  // for now: its handle never waits) gets nothing more: a half-printed rest
  // would only mislead.
  if (write_all(g_printer.fd, bytes, length).end != WriteEnd::Done) drop_printer();
}

void printer_close() {
  if (g_printer.connection != PrinterConnection::Open) return;
  ::close(g_printer.fd);
  g_printer.fd = -1;
  g_printer.connection = PrinterConnection::Closed;
}

}  // namespace talquin
