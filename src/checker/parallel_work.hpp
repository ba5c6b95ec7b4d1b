#pragma once
// What the two parallel passes share: their sizes, how many threads they
// use, and how their threads start and give way to the main flow's
// requests (a pause, an interruption).
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace talquin {

struct ParallelTuning {
  bool enabled = true;
  std::size_t survey_chunk = std::size_t{1} << 20;  // bytes a survey thread reads at once
  std::size_t record_piece = std::size_t{1} << 18;  // bytes of lines a record thread sorts at once
  unsigned threads = 0;                             // 0: one for each usable core
};
// The test binary with small pieces sets these before the run starts.
extern ParallelTuning parallel_tuning;

// Threads for a pass: one for each core this process may use.
unsigned parallel_threads();

// Starts `count` threads running body(number), with every signal blocked in
// them: signals go to the main flow, where they interrupt a wait.
std::vector<std::thread> start_workers(unsigned count, const std::function<void(unsigned)>& body);
void join_workers(std::vector<std::thread>& workers);

// A worker calls this before each piece of work: while the main flow takes
// a request or the run is paused, no thread reads or writes.
void give_way_to_requests();

}  // namespace talquin
