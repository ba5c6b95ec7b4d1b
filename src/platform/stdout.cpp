#include "platform/stdout.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talquin {
namespace {

constexpr std::size_t gather_size = 64 * 1024;
char gathered[gather_size];
std::size_t waiting = 0;

void write_out(const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t done = ::write(STDOUT_FILENO, bytes, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;  // a standard output that takes nothing loses the bytes
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
}

}  // namespace

void out_write(const char* bytes, std::size_t length) {
  if (waiting + length > gather_size) {
    out_flush();
    if (length > gather_size) {
      write_out(bytes, length);
      return;
    }
  }
  std::memcpy(gathered + waiting, bytes, length);
  waiting += length;
}

void out_flush() {
  std::size_t length = waiting;
  waiting = 0;
  write_out(gathered, length);
}

}  // namespace talquin
