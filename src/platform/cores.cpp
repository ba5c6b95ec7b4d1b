#include "platform/cores.hpp"

#include <sched.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "platform/cgroups.hpp"

namespace talquin {
namespace {

// The processors' worth of time the cgroup at `directory` grants in each
// period (cgroup v2 cpu.max "QUOTA PERIOD", v1 cpu.cfs_quota_us and
// cpu.cfs_period_us), rounded up; 0 without a quota.
unsigned group_quota(const std::string& directory, bool v2) {
  std::uint64_t quota = 0, period = 0;
  if (v2) {
    std::ifstream file(directory + "/cpu.max");
    std::string first;
    if (!(file >> first >> period) || first.empty() || first[0] < '0' || first[0] > '9') return 0;
    quota = std::stoull(first);
  } else {
    // v1 says "no quota" with -1, which is no number here.
    if (!read_cgroup_number(directory + "/cpu.cfs_quota_us", quota) ||
        !read_cgroup_number(directory + "/cpu.cfs_period_us", period)) {
      return 0;
    }
  }
  if (quota == 0 || period == 0) return 0;
  const std::uint64_t cores = (quota + period - 1) / period;
  return cores > 4096 ? 4096 : static_cast<unsigned>(cores);
}

unsigned affinity_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace

unsigned cpu_quota_cores() {
  unsigned smallest = 0;
  visit_cgroups("cpu", [&smallest](const std::string& directory, bool v2) {
    const unsigned cores = group_quota(directory, v2);
    if (cores != 0 && (smallest == 0 || cores < smallest)) smallest = cores;
  });
  return smallest;
}

unsigned usable_cores() {
  const unsigned cores = affinity_cores();
  const unsigned quota = cpu_quota_cores();
  return quota != 0 && quota < cores ? quota : cores;
}

}  // namespace talquin
