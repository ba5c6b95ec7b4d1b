#include "platform/memory_room.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace talquin {
namespace {

// A number in the file (the first word), or none ("max", a missing file).
bool read_number(const std::string& path, std::uint64_t& number) {
  std::ifstream file(path);
  std::string word;
  if (!(file >> word) || word.empty() || word[0] < '0' || word[0] > '9') return false;
  number = std::strtoull(word.c_str(), nullptr, 10);
  return true;
}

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
  if (!read_number(directory + "/" + files.limit, limit)) return false;
  // v1 says "no limit" with a number near 2^63.
  if (limit >= (std::uint64_t{1} << 62)) return false;
  if (!read_number(directory + "/" + files.usage, usage)) usage = 0;
  if (!read_stat(directory + "/memory.stat", files.file_pages, file_pages)) file_pages = 0;
  const std::uint64_t held = usage > file_pages ? usage - file_pages : 0;
  room = limit > held ? limit - held : 0;
  return true;
}

// The smallest room from `directory` up to `top`, the mount's own.
void rooms_upward(std::string directory, const std::string& top, const GroupFiles& files,
                  std::uint64_t& smallest) {
  for (;;) {
    std::uint64_t room = 0;
    if (group_room(directory, files, room) && room < smallest) smallest = room;
    if (directory.size() <= top.size()) return;
    std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos || slash < top.size()) return;
    directory.resize(slash);
  }
}

struct Mount {
  std::string root;   // the part of the hierarchy mounted there
  std::string point;  // where it is mounted
  bool v2 = false;
};

// The memory cgroup mounts: a cgroup2 one, and a cgroup one with the memory
// controller.
std::vector<Mount> memory_mounts() {
  std::vector<Mount> mounts;
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> word && word != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    const bool v2 = type == "cgroup2";
    const bool v1 = type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos;
    if (v1 || v2) mounts.push_back(Mount{root, point, v2});
  }
  return mounts;
}

}  // namespace

std::uint64_t memory_room() {
  std::uint64_t smallest = no_memory_limit;
  const std::vector<Mount> mounts = memory_mounts();
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // "0::/path" for v2, "4:memory:/path" for v1.
    std::size_t first = line.find(':');
    std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    const bool v1 = ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (!v1 && !v2) continue;
    for (const Mount& mount : mounts) {
      if (mount.v2 != v2) continue;
      // The group's path is the hierarchy's; the mount shows it from its root on.
      std::string inside = path;
      if (mount.root != "/") {
        if (inside.compare(0, mount.root.size(), mount.root) != 0) continue;
        inside.erase(0, mount.root.size());
      }
      if (inside == "/") inside.clear();
      rooms_upward(mount.point + inside, mount.point, v2 ? v2_files : v1_files, smallest);
    }
  }
  return smallest;
}

}  // namespace talquin
