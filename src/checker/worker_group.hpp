#pragma once
// The threads that read and sort the table's stretches beside the main
// flow: how many there are, the sizes of their work, and how they start,
// give way to the main flow's requests (a pause, an interruption) and stop.
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace talquin {

struct ParallelTuning {
  // Bytes of the table that a thread reads and sorts at once, in each pass:
  // large enough that handing stretches on costs little, small enough that
  // the ring of them stays within a few MiB.
  std::size_t survey_stretch = std::size_t{1} << 19;
  std::size_t record_stretch = std::size_t{1} << 19;
  unsigned threads = 0;  // 0: one for each usable core
  // The test build makes each stretch take this long at least, so that a
  // pass on the threads lasts long enough to be watched.
  unsigned stretch_delay_us = 0;
  // The test build hears which way each pass takes, and why it leaves the
  // threads; the tool itself tells nobody.
  void (*tell)(const char* pass, const char* way) = nullptr;
};
// The test binary with small pieces sets these before the run starts.
extern ParallelTuning g_parallel_tuning;

// Threads for a pass: one for each core this process may use.
unsigned parallel_threads();
// The threads a pass over the table on `handle` takes: none (the line
// reader reads it) for a file that is not regular or with one core, which
// the test build hears.
unsigned threads_for_table(const char* pass, bool regular);
// Tells the test build which way a pass takes.
inline void tell_way(const char* pass, const char* way) {
  if (g_parallel_tuning.tell) g_parallel_tuning.tell(pass, way);
}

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
