#include "platform/stderr.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_all.hpp"

namespace talquin {
namespace {

// A regular file or a disk answers at once; anything else (a terminal, a
// pipe) may wait for its reader. Asked at each write: they are few in a run.
bool error_may_wait() {
  struct stat facts = {};
  return ::fstat(STDERR_FILENO, &facts) != 0 || !(S_ISREG(facts.st_mode) || S_ISBLK(facts.st_mode));
}

}  // namespace

bool error_write(std::string_view text) {
  WriteWay way;
  way.may_wait = error_may_wait();
  return write_all(STDERR_FILENO, text.data(), text.size(), way).end == WriteEnd::Done;
}

}  // namespace talquin
