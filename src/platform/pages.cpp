#include "platform/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace talquin {

char* take_room(std::size_t bytes) {
  void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return room == MAP_FAILED ? nullptr : static_cast<char*>(room);
}

void free_room(char* room, std::size_t bytes) {
  if (room) ::munmap(room, bytes);
}

void give_back_pages(char* room, std::size_t from, std::size_t to) {
  // Asked each time rather than kept: the system answers from what it told
  // the process at its start, without a call into the kernel.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  from = (from + page - 1) / page * page;
  to = to / page * page;
  if (to > from) ::madvise(room + from, to - from, MADV_DONTNEED);
}

}  // namespace talquin
