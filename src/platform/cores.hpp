#pragma once

namespace talquin {

// The processors' worth of time that the process's CPU cgroups grant it
// (the smallest quota along them, rounded up); 0 when none sets a quota.
unsigned cpu_quota_cores();
// The processors this process may run on (at least 1): those of its
// affinity, and no more than its CPU quota grants.
unsigned usable_cores();

}  // namespace talquin
