// talquin_read_block, the tool as the block-border tests run it:
// TALQUIN_READ_BLOCK=N in the environment makes every read of a channel ask
// for N bytes (1 to 65536) in place of a whole block, so that a table of a
// few dozen bytes puts line ends, NUL bytes and the end-of-data mark on many
// block borders. The installed tool has no such setting.
#include <cstdlib>

#include "startup/startup.hpp"

int main(int argc, char** argv) {
  talquin::RunOptions options;
  if (const char* bytes = std::getenv("TALQUIN_READ_BLOCK")) {
    options.read_block = std::strtoul(bytes, nullptr, 10);
  }
  talquin::start_up(argc, argv, options);
}
