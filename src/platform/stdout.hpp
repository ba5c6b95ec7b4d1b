#pragma once
// Standard output, gathered: bytes wait in a buffer until out_flush or until
// the buffer is full. Failed writes are dropped (the run goes on).
#include <cstddef>

namespace talquin {

void out_write(const char* bytes, std::size_t length);
inline void out_byte(unsigned char byte) {
  char c = static_cast<char>(byte);
  out_write(&c, 1);
}
void out_flush();

}  // namespace talquin
