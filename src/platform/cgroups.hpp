#pragma once
// The cgroups the process is in, as the directories of their files: its own
// group and every group above it up to the top of each mounted hierarchy
// (cgroup2, and each cgroup v1 hierarchy with the controller asked for).
// A limit of a container may be set on any of them.
#include <cstdint>
#include <functional>
#include <string>

namespace talquin {

// Calls `visit(directory, v2)` for each directory, the process's own group
// first in each hierarchy; nothing where none is mounted or readable.
void visit_cgroups(const char* v1_controller,
                   const std::function<void(const std::string& directory, bool v2)>& visit);

// The first word of a cgroup file as a number; false for none ("max", a
// missing file, another word).
bool read_cgroup_number(const std::string& path, std::uint64_t& number);

}  // namespace talquin
