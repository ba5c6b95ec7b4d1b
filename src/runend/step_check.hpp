#pragma once
// The per-step hook of the table checker and the requests it takes. With
// nothing pending a check costs one relaxed load; the keyboard watch and the
// signal handlers set a request flag (run_requests.hpp).
#include "runend/run_requests.hpp"

namespace talquin {

void take_requests();

inline void step_check() {
  if (request_pending()) take_requests();
}

// From now on step_check takes the requests; its first run starts the
// keyboard watch.
void install_step_check();

}  // namespace talquin
