#pragma once
// A regular table mapped read-only in windows, so that the threads cut its
// lines and write its kept lines straight from the system's pages instead
// of copying them first. Window `w` holds the table's bytes from
// origin + w * window_bytes on, as far as the next window's start or the
// end of the file as it was when the map was made.
//
// A file that shrinks under the mapping makes the system refuse its pages
// beyond the new end (SIGBUS where a thread touches one): the tool's handler
// puts a page of zeros there instead and marks the window faulted, so that
// the pass takes none of its bytes (see faulted()). A SIGBUS that is no such
// fault (another program's, or outside every window) ends the process as it
// would have without the handler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace talquin {

struct MappedWindow;

class TableMap {
 public:
  // `windows` windows at most mapped at once; `handle` stays open while
  // the map lives.
  TableMap(int handle, std::uint64_t size, std::uint64_t origin, std::size_t window_bytes,
           std::size_t windows);
  ~TableMap();
  TableMap(const TableMap&) = delete;
  TableMap& operator=(const TableMap&) = delete;

  // The `length` bytes at `offset`, which lie in window `window`, mapped;
  // the window is held until give_back(window) (once for each take).
  // Nullptr where the system refuses a mapping (a file system that has
  // none, no room for it) or no window is free: the caller reads the bytes.
  const char* take(std::uint64_t window, std::uint64_t offset, std::size_t length);
  void give_back(std::uint64_t window);
  // A page of the window was refused since it was mapped (the file shrank):
  // the bytes taken from it may be zeros instead of the table's. Asked by
  // one who holds the window.
  bool faulted(std::uint64_t window) const;
  // The pages refused since the map was made.
  std::size_t refused_pages() const;

 private:
  MappedWindow* find(std::uint64_t window) const;
  // Maps `window` into `slot` (under the lock); the slot stays empty when
  // the window lies past the end or the system refuses.
  void map_window(MappedWindow& slot, std::uint64_t window);

  const int handle_;
  const std::uint64_t size_, origin_;
  const std::size_t window_bytes_, count_;
  std::unique_ptr<MappedWindow[]> windows_;
  mutable std::mutex mutex_;  // taking and giving back windows
  bool refused_ = false;      // the system maps nothing of this file
};

}  // namespace talquin
