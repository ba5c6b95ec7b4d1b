/*
 * Trades a thread's timer slack for precise microsecond sleeps, then restores it.
 */
#include "platform/short_wait.hpp"

#include <sys/prctl.h>
#include <time.h>

namespace talquin {

unsigned long tighten_timer_slack() {
  int before = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // A failed read becomes 0, which give_back_timer_slack skips.
  return before > 0 ? static_cast<unsigned long>(before) : 0;
}

void give_back_timer_slack(unsigned long slack) {
  if (slack > 0) ::prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
}

void short_sleep(unsigned micros) {
  // Needs micros below 1000000: nanosleep rejects tv_nsec above 999999999.
  struct timespec pause = {0, static_cast<long>(micros) * 1000L};
  ::nanosleep(&pause, nullptr);
}

}  // namespace talquin
