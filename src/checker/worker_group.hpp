#pragma once
// The threads that read and sort the table's stretches beside the main
// flow: how they start, give way to the main flow's requests (a pause, an
// interruption) and stop.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace talquin {

// The threads of one pass. Whoever starts them stops and joins them before
// the channels close, so that no thread reads or writes a file whose channel
// is gone.
class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup() { stop_and_join(); }

  // Starts `count` threads running body(number), with every signal blocked
  // in them: signals go to the main flow, where they interrupt a wait.
  // Returns how many threads started: fewer than `count` (none, say) when
  // the system has no more to give.
  unsigned start(unsigned count, const std::function<void(unsigned)>& body);
  // Tells the threads to stop and waits until they have.
  void stop_and_join();
  bool stopping() const { return stop_.load(); }

  // A worker calls this before each piece of work: while the main flow
  // takes a request or the run is paused, no thread reads. False when the
  // threads are to stop.
  bool give_way_to_requests() const;

 private:
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

}  // namespace talquin
