#include "checker/worker_group.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <exception>

#include "runend/step_check.hpp"

namespace talquin {

unsigned WorkerGroup::start(unsigned count, const std::function<void(unsigned)>& body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    threads_.reserve(count);
    for (unsigned number = 0; number < count; ++number) threads_.emplace_back(body, number);
  } catch (const std::exception&) {
    // No more threads or no memory for one: the pass makes do with those
    // that run, or leaves the table to the line reader.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return static_cast<unsigned>(threads_.size());
}

void WorkerGroup::stop_and_join() {
  stop_.store(true);
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool WorkerGroup::give_way_to_requests() const {
  while (g_requests.pending.load(std::memory_order_relaxed) != 0 || g_requests.paused.load()) {
    if (stop_.load()) return false;
    struct timespec moment = {0, 2 * 1000 * 1000};
    nanosleep(&moment, nullptr);
  }
  return !stop_.load();
}

}  // namespace talquin
