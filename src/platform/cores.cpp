/*
 * Counts the processors in the affinity mask, or else takes the library's figure.
 */
#include "platform/cores.hpp"

#include <sched.h>

#include <thread>

namespace talquin {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // This may be 0 when the number is unknown.
  unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace talquin
