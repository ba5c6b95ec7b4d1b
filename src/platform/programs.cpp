/*
 * Tries the PATH entries in order until one holds an executable regular file of the given name.
 */
#include "platform/programs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace talquin {

bool program_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  for (;;) {
    const std::size_t end = rest.find(':');
    std::string_view place = rest.substr(0, end);
    // An empty entry is the current directory, as the shell takes it.
    std::string file = place.empty() ? std::string(".") : std::string(place);
    file += '/';
    file += name;
    struct stat st;
    // A searchable directory passes X_OK too, hence the S_ISREG test.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(file.c_str(), X_OK) == 0) {
      return true;
    }
    // Without this return, npos + 1 would wrap to 0 and the last entry would be tried forever.
    if (end == std::string_view::npos) return false;
    rest = rest.substr(end + 1);
  }
}

}  // namespace talquin
