#include "platform/printer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talquin {

bool printer_echo = false;

namespace {

enum class PrinterState { Unopened, Open, Dropped };

PrinterState state = PrinterState::Unopened;
int printer_fd = -1;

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
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    state = PrinterState::Dropped;  // no printer for this run: not tried again
    return;
  }
  printer_fd = fd;
  state = PrinterState::Open;
}

void drop_printer() {
  ::close(printer_fd);
  printer_fd = -1;
  state = PrinterState::Dropped;
}

}  // namespace

void printer_send(const char* bytes, std::size_t length) {
  if (state == PrinterState::Unopened) open_printer();
  if (state != PrinterState::Open) return;
  while (length > 0) {
    ssize_t done = ::write(printer_fd, bytes, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      // A printer that fails once (out of paper, unplugged, a full disk,
      // full for now) gets nothing more: a half-printed rest would only
      // mislead.
      drop_printer();
      return;
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
}

void printer_close() {
  if (state != PrinterState::Open) return;
  ::close(printer_fd);
  printer_fd = -1;
  state = PrinterState::Unopened;
}

}  // namespace talquin
