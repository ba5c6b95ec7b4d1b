#pragma once
// A cgroup of the test's own, below the one the test runs in, with limits
// written into its files: in the cgroup2 hierarchy, or else in the v1
// hierarchy of the controller. A run joins it through RunLimits::group.
// Where none can be made (no such hierarchy, no right to write it) the
// directory is empty and the test skips.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using LimitFiles = std::vector<std::pair<std::string, std::string>>;  // file, value

class LimitGroup {
 public:
  LimitGroup(const std::string& controller, const LimitFiles& v2, const LimitFiles& v1) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (directory_.empty() && std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point, word, type, source, options;
      fields >> id >> parent >> device >> root >> point;
      while (fields >> word && word != "-") {
      }
      fields >> type >> source >> options;
      const bool is_v2 = type == "cgroup2";
      if (!is_v2 && !(type == "cgroup" && has(options, controller))) continue;
      const std::string own = own_group(is_v2, controller);
      if (own.empty() || own.compare(0, root.size(), root) != 0) continue;
      std::string made = point + "/" + own.substr(root == "/" ? 0 : root.size()) +
                         "/talquin-test-" + std::to_string(getpid());
      if (mkdir(made.c_str(), 0755) != 0) continue;
      bool written = true;
      for (const auto& [file, value] : is_v2 ? v2 : v1) {
        std::ofstream limit(made + "/" + file);
        limit << value;
        limit.close();
        written = written && !limit.fail();
      }
      if (!written) {
        rmdir(made.c_str());
        continue;
      }
      directory_ = made;
    }
  }
  ~LimitGroup() {
    if (!directory_.empty()) rmdir(directory_.c_str());
  }
  LimitGroup(const LimitGroup&) = delete;
  LimitGroup& operator=(const LimitGroup&) = delete;
  const std::string& directory() const { return directory_; }

 private:
  static bool has(const std::string& list, const std::string& controller) {
    return ("," + list + ",").find("," + controller + ",") != std::string::npos;
  }
  // The test's own cgroup in the v2 hierarchy, or in the controller's v1 one.
  static std::string own_group(bool v2, const std::string& controller) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
      const std::size_t first = line.find(':'), second = line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      if (v2 ? controllers.empty() : has(controllers, controller)) return line.substr(second + 1);
    }
    return "";
  }
  std::string directory_;
};
