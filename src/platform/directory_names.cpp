/*
 * Asks the system anew on each call and keeps nothing, so another process can make an answer stale
 * at once.
 */
#include "platform/directory_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace talquin {

std::vector<std::string> current_directory_files(std::size_t most) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(".");
  if (!directory) return names;
  while (names.size() < most) {
    const struct dirent* entry = ::readdir(directory);
    if (!entry) break;
    bool is_directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      // Some file systems do not say; the name tells (without following a link).
      struct stat st;
      // An entry that fstatat fails on counts as no directory and stays listed.
      is_directory = ::fstatat(::dirfd(directory), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(st.st_mode);
    }
    if (!is_directory) names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  // Sorted only after the cut: with `most` 2 and files read as c, a, b, the result is a, c.
  std::sort(names.begin(), names.end());
  return names;
}

bool name_taken(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 || errno != ENOENT;
}

// access(2) judges by the real user and group, not the effective ones.
bool directory_writable() { return ::access(".", W_OK | X_OK) == 0; }

}  // namespace talquin
