/*
 * Asks stat by name, without opening the file; a link is followed to its target.
 */
#include "platform/file_size.hpp"

#include <sys/stat.h>

namespace talquin {

std::int64_t regular_file_size(const char* name) {
  struct stat facts = {};
  if (::stat(name, &facts) != 0 || !S_ISREG(facts.st_mode)) return -1;
  return static_cast<std::int64_t>(facts.st_size);
}

}  // namespace talquin
