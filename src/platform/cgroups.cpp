#include "platform/cgroups.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace talquin {
namespace {

struct Mount {
  std::string root;   // the part of the hierarchy mounted there
  std::string point;  // where it is mounted
  bool v2 = false;
};

bool has_controller(const std::string& list, const char* controller) {
  return ("," + list + ",").find("," + std::string(controller) + ",") != std::string::npos;
}

// The cgroup mounts: a cgroup2 one, and a cgroup one with the controller.
std::vector<Mount> cgroup_mounts(const char* v1_controller) {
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
    const bool v1 = type == "cgroup" && has_controller(options, v1_controller);
    if (v1 || v2) mounts.push_back(Mount{root, point, v2});
  }
  return mounts;
}

// `directory` and each one above it up to `top`, the mount's own.
void visit_upward(std::string directory, const std::string& top, bool v2,
                  const std::function<void(const std::string&, bool)>& visit) {
  for (;;) {
    visit(directory, v2);
    if (directory.size() <= top.size()) return;
    std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos || slash < top.size()) return;
    directory.resize(slash);
  }
}

}  // namespace

void visit_cgroups(const char* v1_controller,
                   const std::function<void(const std::string& directory, bool v2)>& visit) {
  const std::vector<Mount> mounts = cgroup_mounts(v1_controller);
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
    const bool v1 = has_controller(controllers, v1_controller);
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
      visit_upward(mount.point + inside, mount.point, v2, visit);
    }
  }
}

bool read_cgroup_number(const std::string& path, std::uint64_t& number) {
  std::ifstream file(path);
  std::string word;
  if (!(file >> word) || word.empty() || word[0] < '0' || word[0] > '9') return false;
  number = std::strtoull(word.c_str(), nullptr, 10);
  return true;
}

}  // namespace talquin
