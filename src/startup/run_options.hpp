#pragma once
// What a test build may set for a run, in one place. The tool's own main
// passes the defaults and reads no setting from anywhere; the test builds
// fill these from their environment and start-up hands each part its own.
#include <cstddef>

#include "checker/pass_options.hpp"
#include "platform/files.hpp"

namespace talquin {

struct RunOptions {
  PassOptions passes;  // the stretches and threads of the two passes
  // Bytes a channel asks for at each read (1 to a whole block); 0: a whole
  // block. Small reads put a small table's bytes on many block borders.
  std::size_t read_block = 0;
  // The calls that reach the file system; null: the system's own. The
  // tests put failing ones in their place.
  const FileCalls* file_calls = nullptr;
  // False: the hints are gathered as ever but never written (the run that
  // a hint test compares the tool's run with).
  bool hints = true;
};

}  // namespace talquin
