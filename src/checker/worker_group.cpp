#include "checker/worker_group.hpp"

#include <time.h>

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "platform/quiet_thread.hpp"
#include "runend/run_requests.hpp"

namespace talquin {

unsigned WorkerGroup::start(unsigned count, const std::function<void(unsigned)>& body) {
  wait_back();  // the pass before has left its body (it was stopped)
  std::unique_lock<std::mutex> lock(mutex_);
  // No more threads or no memory for one: the pass makes do with those
  // that run, or leaves the table to the line reader.
  try {
    threads_.reserve(count);
    body_ = body;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  while (threads_.size() < count) {
    // It waits for the mutex, then serves the pass handed over below.
    std::optional<std::thread> thread =
        start_quiet_thread([this](unsigned number, std::uint64_t served) { serve(number, served); },
                           static_cast<unsigned>(threads_.size()), pass_);
    if (!thread) break;
    threads_.push_back(std::move(*thread));
  }
  serving_ = std::min(count, static_cast<unsigned>(threads_.size()));
  busy_ = serving_;
  stop_.store(false);
  ++pass_;
  lock.unlock();
  handed_.notify_all();
  return serving_;
}

void WorkerGroup::serve(unsigned number, std::uint64_t served) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this, served] { return ending_ || pass_ != served; });
    if (ending_) return;
    served = pass_;
    if (number >= serving_) continue;  // a pass of fewer threads
    // The body stays as it is until every thread of the pass is back.
    lock.unlock();
    body_(number);
    lock.lock();
    if (--busy_ == 0) back_.notify_all();
  }
}

void WorkerGroup::wait_back() {
  std::unique_lock<std::mutex> lock(mutex_);
  back_.wait(lock, [this] { return busy_ == 0; });
}

void WorkerGroup::join_all() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    back_.wait(lock, [this] { return busy_ == 0; });
    ending_ = true;
  }
  handed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = false;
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
