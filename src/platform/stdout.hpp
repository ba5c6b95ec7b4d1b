#pragma once
// Standard output, gathered: bytes wait in a buffer until out_flush or until
// the buffer is full. Failed writes are dropped (the run goes on).
//
// A write never waits against the run's will (write_all): once the run is
// being interrupted, bytes that cannot go out at once are dropped, and so is
// everything after them, so that a reader gets a whole beginning of the
// output, never a piece with a hole in it. While standard
// output is a terminal that belongs to another job (the run went on in the
// background), nothing is written to it.
#include <cstddef>
#include <cstring>

namespace talquin {

namespace out_detail {
inline constexpr std::size_t gather_size = 64 * 1024;
extern char g_gathered[gather_size];
extern std::size_t g_waiting;
void write_through(const char* bytes, std::size_t length);
}  // namespace out_detail

// Most pieces are a few bytes and fit: they are copied and nothing more.
inline void out_write(const char* bytes, std::size_t length) {
  using namespace out_detail;
  if (g_waiting + length <= gather_size) {
    std::memcpy(g_gathered + g_waiting, bytes, length);
    g_waiting += length;
    return;
  }
  write_through(bytes, length);
}
void out_flush();
// The gathered bytes, then these, at once (for the screen's own sequences).
void out_write_now(const char* bytes, std::size_t length);

// Standard output is a terminal that another job holds now.
bool out_terminal_away();

}  // namespace talquin
