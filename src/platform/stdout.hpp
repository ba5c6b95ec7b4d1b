#pragma once
// Standard output, gathered: bytes wait in a buffer until out_flush or until
// the buffer is full. Failed writes are dropped (the run goes on).
#include <cstddef>
#include <cstring>

namespace talquin {

namespace out_detail {
inline constexpr std::size_t gather_size = 64 * 1024;
extern char gathered[gather_size];
extern std::size_t waiting;
void write_through(const char* bytes, std::size_t length);
}  // namespace out_detail

// Most pieces are a few bytes and fit: they are copied and nothing more.
inline void out_write(const char* bytes, std::size_t length) {
  using namespace out_detail;
  if (waiting + length <= gather_size) {
    std::memcpy(gathered + waiting, bytes, length);
    waiting += length;
    return;
  }
  write_through(bytes, length);
}
inline void out_byte(unsigned char byte) {
  char c = static_cast<char>(byte);
  out_write(&c, 1);
}
void out_flush();

}  // namespace talquin
