#pragma once
// Threads that hand work to each other look again every few microseconds
// instead of waking each other through the system: on a virtual machine a
// wake-up costs the thread that wakes some ten microseconds, more than a
// hand-off between two stretches of the table may take.
namespace talquin {

// From now on this thread's short sleeps end on time (its timer slack is
// one nanosecond; the system's default lets a sleep of 20 microseconds take
// 100). Answers the slack it had, for give_back_timer_slack.
unsigned long tighten_timer_slack();
void give_back_timer_slack(unsigned long slack);

// Sleeps about `micros` microseconds.
void short_sleep(unsigned micros);

}  // namespace talquin
