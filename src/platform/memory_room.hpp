#pragma once
// The memory a process may still take before its memory cgroup's limit
// (cgroup v2 memory.max or v1 memory.limit_in_bytes, on its own group and
// every group above it): a container's limit kills a process that goes past
// it, whatever the system has free.
#include <cstdint>

namespace talquin {

inline constexpr std::uint64_t no_memory_limit = UINT64_MAX;

// The smallest room along the process's memory cgroups: each one's limit
// less what its processes hold that the system cannot simply drop (all
// it charges but the pages of files); no_memory_limit when no group has a
// limit, or none can be read.
std::uint64_t memory_room();

}  // namespace talquin
