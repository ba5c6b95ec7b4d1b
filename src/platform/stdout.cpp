#include "platform/stdout.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talquin {
namespace out_detail {

char gathered[gather_size];
std::size_t waiting = 0;

}  // namespace out_detail

using namespace out_detail;

namespace {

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

void out_detail::write_through(const char* bytes, std::size_t length) {
  out_flush();
  if (length > gather_size) {
    write_out(bytes, length);
    return;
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
