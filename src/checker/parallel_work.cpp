#include "checker/parallel_work.hpp"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include "platform/wait_word.hpp"
#include "runctl/step_check.hpp"

namespace talquin {

ParallelTuning parallel_tuning;

unsigned parallel_threads() {
  return parallel_tuning.threads != 0 ? parallel_tuning.threads : usable_cores();
}

std::vector<std::thread> start_workers(unsigned count, const std::function<void(unsigned)>& body) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (unsigned number = 0; number < count; ++number) workers.emplace_back(body, number);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return workers;
}

void join_workers(std::vector<std::thread>& workers) {
  for (std::thread& worker : workers) worker.join();
  workers.clear();
}

void give_way_to_requests() {
  while (requests_pending.load(std::memory_order_relaxed) != 0 || paused.load()) {
    struct timespec moment = {0, 5 * 1000 * 1000};
    nanosleep(&moment, nullptr);
  }
}

}  // namespace talquin
