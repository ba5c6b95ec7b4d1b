/*
 * One nanosleep, not resumed when a signal ends it early.
 */
#include "platform/short_wait.hpp"

#include <time.h>

namespace talquin {

void short_sleep(unsigned micros) {
  // Split because tv_nsec must stay below 1000000000: 1500000 gives 1 s, 500000000 ns.
  struct timespec pause = {static_cast<time_t>(micros / 1000000),
                           static_cast<long>(micros % 1000000) * 1000L};
  ::nanosleep(&pause, nullptr);
}

}  // namespace talquin
