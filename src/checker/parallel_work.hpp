#pragma once
// What the two parallel passes share: their sizes, how many threads they
// use, and how their threads start and give way to the main flow's
// requests (a pause, an interruption).
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace talquin {

struct ParallelTuning {
  bool enabled = true;
  // Bytes a survey thread reads at once: the block stays in the processor's
  // cache while the system copies into it and the thread scans it (1 MiB
  // measured three times the system time of 128 KiB).
  std::size_t survey_chunk = std::size_t{1} << 17;
  std::size_t record_piece = std::size_t{1} << 18;  // bytes of lines a record thread sorts at once
  unsigned threads = 0;                             // 0: one for each usable core
};
// The test binary with small pieces sets these before the run starts.
extern ParallelTuning g_parallel_tuning;

// Threads for a pass: one for each core this process may use.
unsigned parallel_threads();

// The threads of one pass. Every end of the run stops and joins them before
// the channels close, so no thread reads a file whose channel is gone.
class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup() { stop_and_join(); }

  // Starts `count` threads running body(number), with every signal blocked
  // in them: signals go to the main flow, where they interrupt a wait.
  // `wake` wakes every thread that sleeps on a word, so that it sees the
  // stop at once. Returns how many threads started: fewer than `count`
  // when the system has no more to give.
  unsigned start(unsigned count, const std::function<void(unsigned)>& body,
                 const std::function<void()>& wake);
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
  std::function<void()> wake_;
};

}  // namespace talquin
