#include "checker/parallel_work.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <exception>

#include "platform/wait_word.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/step_check.hpp"

namespace talquin {

ParallelTuning g_parallel_tuning;

unsigned parallel_threads() {
  return g_parallel_tuning.threads != 0 ? g_parallel_tuning.threads : usable_cores();
}

namespace {

// The group whose threads run now; at most one pass runs at a time.
WorkerGroup* g_running_group = nullptr;
bool g_stop_registered = false;

void stop_running_group() {
  if (g_running_group) g_running_group->stop_and_join();
}

}  // namespace

unsigned WorkerGroup::start(unsigned count, const std::function<void(unsigned)>& body,
                            const std::function<void()>& wake) {
  if (!g_stop_registered) {
    g_stop_registered = true;
    at_close_first(stop_running_group);
  }
  wake_ = wake;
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
  // Only a group with threads is left for the closing to stop: one that
  // started none is a plain object of the pass, gone when the pass returns.
  if (!threads_.empty()) g_running_group = this;
  return static_cast<unsigned>(threads_.size());
}

void WorkerGroup::stop_and_join() {
  // Whatever happens below, the closing no longer reaches this group.
  if (g_running_group == this) g_running_group = nullptr;
  if (threads_.empty()) return;
  stop_.store(true);
  if (wake_) wake_();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool WorkerGroup::give_way_to_requests() const {
  while (g_requests_pending.load(std::memory_order_relaxed) != 0 || g_paused.load()) {
    if (stop_.load()) return false;
    struct timespec moment = {0, 2 * 1000 * 1000};
    nanosleep(&moment, nullptr);
  }
  return !stop_.load();
}

}  // namespace talquin
