#include "platform/memory_room.hpp"

#include <fstream>
#include <string>

#include "platform/cgroups.hpp"

namespace talquin {
namespace {

// The value of `key` in a file of "key value" lines (memory.stat).
bool read_stat(const std::string& path, const std::string& key, std::uint64_t& value) {
  std::ifstream file(path);
  std::string name;
  std::uint64_t number = 0;
  while (file >> name >> number) {
    if (name == key) {
      value = number;
      return true;
    }
  }
  return false;
}

// One kind of memory cgroup: its files' names.
struct GroupFiles {
  const char* limit;
  const char* usage;
  const char* file_pages;  // the key of memory.stat for the pages of files
};
constexpr GroupFiles v2_files = {"memory.max", "memory.current", "file"};
constexpr GroupFiles v1_files = {"memory.limit_in_bytes", "memory.usage_in_bytes", "total_cache"};

// The room left in the group at `directory`, if it has a limit.
bool group_room(const std::string& directory, const GroupFiles& files, std::uint64_t& room) {
  std::uint64_t limit = 0, usage = 0, file_pages = 0;
  if (!read_cgroup_number(directory + "/" + files.limit, limit)) return false;
  // v1 says "no limit" with a number near 2^63.
  if (limit >= (std::uint64_t{1} << 62)) return false;
  if (!read_cgroup_number(directory + "/" + files.usage, usage)) usage = 0;
  if (!read_stat(directory + "/memory.stat", files.file_pages, file_pages)) file_pages = 0;
  const std::uint64_t held = usage > file_pages ? usage - file_pages : 0;
  room = limit > held ? limit - held : 0;
  return true;
}

}  // namespace

std::uint64_t memory_room() {
  std::uint64_t smallest = no_memory_limit;
  visit_cgroups("memory", [&smallest](const std::string& directory, bool v2) {
    std::uint64_t room = 0;
    if (group_room(directory, v2 ? v2_files : v1_files, room) && room < smallest) smallest = room;
  });
  return smallest;
}

}  // namespace talquin
