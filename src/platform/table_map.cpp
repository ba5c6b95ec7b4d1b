#include "platform/table_map.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALQUIN_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TALQUIN_THREAD_SANITIZER)
// The thread sanitizer takes the handler's page of zeros for a write that
// races with the other threads' reads of that page. A mapped page's bytes
// are the file's to change at any moment (another program that writes the
// table changes them as well, unseen by the sanitizer), and a stretch that
// met either is left to the line reader.
extern "C" const char* __tsan_default_suppressions() { return "race:on_bus_error\n"; }
#endif

namespace talquin {

// One window's mapping. The fault handler reads `begin` and `end` and sets
// `faulted` from any thread, so they are lock-free atomics; the rest is
// under the map's mutex.
struct MappedWindow {
  std::atomic<std::uintptr_t> begin{0}, end{0};  // the mapped addresses; 0: none
  std::atomic<bool> faulted{false};
  std::uint64_t number = 0;
  std::uint64_t file_from = 0;  // the file offset of `begin` (a page's start)
  std::size_t holders = 0;
};

namespace {

// The windows of the map that lives now (one pass at a time maps the
// table), for the SIGBUS handler; the page size, read once before it is
// installed.
struct MappedWindows {
  std::atomic<MappedWindow*> windows{nullptr};
  std::atomic<std::size_t> count{0};
  std::atomic<std::size_t> refused{0};  // pages, since the map was made
  std::uintptr_t page = 4096;
  bool handler_installed = false;  // under the first map's making, main flow
};
MappedWindows g_mapped;

void on_bus_error(int signal_number, siginfo_t* info, void*) {
  // A fault of the system's (si_code above 0) at an address of a window:
  // a page of zeros over the refused one, and the access is made again.
  if (info->si_code > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    MappedWindow* windows = g_mapped.windows.load();
    const std::size_t count = g_mapped.count.load();
    for (std::size_t i = 0; windows && i < count; ++i) {
      MappedWindow& window = windows[i];
      if (at >= window.begin.load() && at < window.end.load()) {
        void* page = reinterpret_cast<void*>(at & ~(g_mapped.page - 1));
        if (::mmap(page, g_mapped.page, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
                   0) != MAP_FAILED) {
          window.faulted.store(true);
          g_mapped.refused.fetch_add(1);
          return;
        }
      }
    }
  }
  // Anything else ends the process as SIGBUS does by default.
  struct sigaction fall_back = {};
  fall_back.sa_handler = SIG_DFL;
  sigemptyset(&fall_back.sa_mask);
  ::sigaction(signal_number, &fall_back, nullptr);
  if (info->si_code <= 0) ::raise(signal_number);
  // A fault comes again at once when the access is made again, and ends it.
}

void install_handler() {
  if (g_mapped.handler_installed) return;
  g_mapped.handler_installed = true;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) g_mapped.page = static_cast<std::uintptr_t>(page);
  struct sigaction action = {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

TableMap::TableMap(int handle, std::uint64_t size, std::uint64_t origin, std::size_t window_bytes,
                   std::size_t windows)
    : handle_(handle),
      size_(size),
      origin_(origin),
      window_bytes_(window_bytes),
      count_(windows),
      windows_(new MappedWindow[windows]) {
  install_handler();
  g_mapped.refused.store(0);
  g_mapped.count.store(0);
  g_mapped.windows.store(windows_.get());
  g_mapped.count.store(count_);
}

TableMap::~TableMap() {
  g_mapped.count.store(0);
  g_mapped.windows.store(nullptr);
  for (std::size_t i = 0; i < count_; ++i) {
    MappedWindow& window = windows_[i];
    const std::uintptr_t begin = window.begin.load();
    if (begin != 0) ::munmap(reinterpret_cast<void*>(begin), window.end.load() - begin);
  }
}

MappedWindow* TableMap::find(std::uint64_t window) const {
  MappedWindow& slot = windows_[window % count_];
  return slot.begin.load() != 0 && slot.number == window ? &slot : nullptr;
}

const char* TableMap::take(std::uint64_t window, std::uint64_t offset, std::size_t length) {
  // A window that none holds any more stays mapped until its slot is wanted
  // for another, and is unmapped then by the thread that wants it, outside
  // the lock: the main flow, which gives windows back, never waits for the
  // system to unmap one.
  std::uintptr_t old_begin = 0, old_end = 0;
  const char* bytes = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    MappedWindow& slot = windows_[window % count_];
    const bool mapped = slot.begin.load() != 0;
    if (refused_ || (mapped && slot.number != window && slot.holders > 0)) return nullptr;
    if (!mapped || slot.number != window) {
      if (mapped) {
        old_begin = slot.begin.load();
        old_end = slot.end.load();
        slot.begin.store(0);
        slot.end.store(0);
      }
      map_window(slot, window);
    }
    if (slot.begin.load() != 0 && offset >= slot.file_from &&
        offset + length <= slot.file_from + (slot.end.load() - slot.begin.load())) {
      ++slot.holders;
      bytes = reinterpret_cast<const char*>(slot.begin.load()) + (offset - slot.file_from);
    }
  }
  if (old_begin != 0) ::munmap(reinterpret_cast<void*>(old_begin), old_end - old_begin);
  return bytes;
}

void TableMap::map_window(MappedWindow& slot, std::uint64_t window) {
  const std::uint64_t from = origin_ + window * window_bytes_;
  if (from >= size_) return;
  const std::uint64_t to = from + window_bytes_ < size_ ? from + window_bytes_ : size_;
  const std::uint64_t page_from = from & ~static_cast<std::uint64_t>(g_mapped.page - 1);
  const auto bytes = static_cast<std::size_t>(to - page_from);
  void* base =
      ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, handle_, static_cast<off_t>(page_from));
  if (base == MAP_FAILED) {
    refused_ = true;
    return;
  }
  slot.number = window;
  slot.file_from = page_from;
  slot.holders = 0;
  slot.faulted.store(false);
  slot.end.store(reinterpret_cast<std::uintptr_t>(base) + bytes);
  slot.begin.store(reinterpret_cast<std::uintptr_t>(base));
}

void TableMap::give_back(std::uint64_t window) {
  std::lock_guard<std::mutex> hold(mutex_);
  MappedWindow* mapped = find(window);
  if (mapped && mapped->holders > 0) --mapped->holders;
}

bool TableMap::faulted(std::uint64_t window) const {
  // Lock-free: the caller holds the window, so its slot is its own.
  const MappedWindow& slot = windows_[window % count_];
  return slot.begin.load() == 0 || slot.faulted.load();
}

}  // namespace talquin

namespace talquin {

std::size_t TableMap::refused_pages() const { return g_mapped.refused.load(); }

}  // namespace talquin
