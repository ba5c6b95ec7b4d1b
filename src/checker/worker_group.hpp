#pragma once
// The threads that read and sort the table's stretches beside the main
// flow: one group for the whole run, which serves each pass in turn. How
// they start, are handed a pass, give way to the main flow's requests (a
// pause, an interruption), stop at a pass's end and end with the run.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_word.hpp"

namespace talquin {

// The threads of the run. Between passes they sleep (a wait on a condition
// of the group, woken by the next pass or the run's end); whoever hands them
// a pass stops it before the pass's data goes, and the run joins them
// before the channels close, so that no thread reads or writes a file whose
// channel is gone.
class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup() { join_all(); }

  // Hands body(number) to `count` threads, numbers 0 to count - 1, starting
  // those the group does not have yet with every signal blocked in them:
  // signals go to the main flow, where they interrupt a wait. Returns how
  // many threads run the body: fewer than `count` (none, say) when the
  // system has no more to give.
  unsigned start(unsigned count, const std::function<void(unsigned)>& body);
  // The pass's end: tells its threads to stop, wakes them where they wait
  // (wake_waiters(), after the stop is told), and waits until every one
  // has left the body; then no thread touches the pass's data.
  template <typename WakeWaiters>
  void stop(WakeWaiters wake_waiters) {
    stop_.store(true);
    main_moved_.announce();
    wake_waiters();
    wait_back();
  }
  bool stopping() const { return stop_.load(); }
  // The run's end: the pass, if any, is stopped already; every thread ends
  // and is joined.
  void join_all();

  // A worker calls this before each piece of work: while the main flow
  // takes a request or the run is paused, no thread reads. False when the
  // threads are to stop.
  bool give_way_to_requests() const;

  // The main flow has moved on (a stretch joined or followed up): a thread
  // that waits for its turn or for room looks again. The stop tells it too.
  void announce_main_moved() { main_moved_.announce(); }
  std::uint32_t main_moved_seen() const { return main_moved_.seen(); }
  void wait_main_moved(std::uint32_t seen) const { main_moved_.wait(seen); }

 private:
  void serve(unsigned number, std::uint64_t served);
  void wait_back();

  std::vector<std::thread> threads_;  // the main flow's
  std::mutex mutex_;
  std::condition_variable handed_;  // a pass handed over, or the run ends
  std::condition_variable back_;    // the last thread of a pass left its body
  // Under the mutex: the pass's number, body and threads, the threads still
  // in its body, the run's end.
  std::uint64_t pass_ = 0;
  std::function<void(unsigned)> body_;
  unsigned serving_ = 0;
  unsigned busy_ = 0;
  bool ending_ = false;
  std::atomic<bool> stop_{false};
  mutable EventWord main_moved_;
};

}  // namespace talquin
