#include "checker/worker_group.hpp"

#include <time.h>

#include <new>
#include <optional>
#include <utility>

#include "platform/quiet_thread.hpp"
#include "runend/run_requests.hpp"

namespace talquin {

unsigned WorkerGroup::start(unsigned count, const std::function<void(unsigned)>& body) {
  // No more threads or no memory for one: the pass makes do with those
  // that run, or leaves the table to the line reader.
  try {
    threads_.reserve(count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (unsigned number = 0; number < count; ++number) {
    std::optional<std::thread> thread = start_quiet_thread(body, number);
    if (!thread) break;
    threads_.push_back(std::move(*thread));
  }
  return static_cast<unsigned>(threads_.size());
}

void WorkerGroup::stop_and_join() {
  stop_.store(true);
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool WorkerGroup::give_way_to_requests() const {
  while (request_pending() || run_paused()) {
    if (stop_.load()) return false;
    struct timespec moment = {0, 2 * 1000 * 1000};
    nanosleep(&moment, nullptr);
  }
  return !stop_.load();
}

}  // namespace talquin
