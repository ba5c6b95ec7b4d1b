#include "checker/stretch_pass.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "checker/fields.hpp"
#include "checker/stretch_join.hpp"
#include "platform/cores.hpp"
#include "platform/event_word.hpp"
#include "platform/files.hpp"
#include "platform/short_wait.hpp"
#include "platform/stdout.hpp"
#include "platform/table_map.hpp"
#include "runend/finish_run.hpp"
#include "runend/step_check.hpp"

namespace talquin {
namespace {

// The threads look a few microseconds without waiting first where every
// thread has a core of its own: with small stretches the next one is there
// at once most often, and a wake through the system costs more.
constexpr int quick_looks = 256;
// The main flow waits for its threads' news at most this long (or until the
// console's gathered bytes are due), so that it takes the requests (a
// pause, the keyboard's) and shows the console's bytes in time.
constexpr unsigned main_wait_most_us = 10 * 1000;

// One look's pause: the processor is told that the thread spins.
inline void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

template <typename Ready>
bool ready_soon(Ready ready, int looks) {
  for (int look = 0; look < looks; ++look) {
    if (ready()) return true;
    pause_a_moment();
  }
  return ready();
}

// The threads that serve every pass of the run.
WorkerGroup& pass_group();

class StretchRun final : public TableReading {
 public:
  StretchRun(const StretchTable& table, StretchWork& work)
      : table_(table), work_(work), join_(work, *this, table.start) {}
  // Whatever way the run leaves (an exception too), its closing action no
  // longer names it, and its threads are joined.
  ~StretchRun();
  StretchRun(const StretchRun&) = delete;
  StretchRun& operator=(const StretchRun&) = delete;

  StretchOutcome run();
  // At every end of the run while the threads run: they stop, and the pass
  // leaves its files in order.
  void stop() {
    stop_threads();
    if (running_) {
      running_ = false;
      work_.abandon();
    }
  }

 private:
  bool prepare();
  // `length` bytes of the table at `offset`: what was read before the pass
  // from there, the file's own after it.
  IoAnswer read(char* to, std::size_t length, std::uint64_t offset) const;
  // The stretch's bytes, `length` of them: mapped where the table lets
  // itself be mapped there, else read into the slot's room. False when a
  // read came short or failed.
  bool take_bytes(Stretch& stretch, std::size_t length);
  // The bytes a stretch took from the mapping are still the table's: no
  // page of their window was refused and the table is as it was.
  bool still_as_taken(const Stretch& stretch) const {
    return stretch.window < 0 ||
           (!map_->faulted(static_cast<std::uint64_t>(stretch.window)) && unchanged());
  }
  // The table tells the same size and times of change as when the pass
  // began (a look at it after each read, and at the end).
  bool unchanged() const override {
    FileState now;
    return file_state(table_.handle, now) && now == state_;
  }
  void worker();
  void lane(std::size_t lane);
  bool lanes_done(const Stretch& stretch, std::int64_t number) const {
    for (std::size_t i = 0; i < work_.lanes(); ++i) {
      if (stretch.lane_done[i].load() != number) return false;
    }
    return true;
  }
  Stretch& slot(std::int64_t number) {
    return slots_[static_cast<std::size_t>(number) % slots_.size()];
  }
  unsigned slot_index(std::int64_t number) const {
    return static_cast<unsigned>(static_cast<std::size_t>(number) % slots_.size());
  }
  // A worker's or a lane's wait for its hand-off: quick looks where every
  // thread has a core, then a wait on the word its hand-off is announced
  // on (the stop announces every word); false once the pass stops.
  template <typename Ready>
  bool wait_for(EventWord& word, Ready ready) {
    if (!ready_soon(ready, quick_looks_)) {
      for (;;) {
        const std::uint32_t seen = word.seen();
        if (ready() || group_.stopping()) break;
        word.wait(seen);
      }
    }
    return !group_.stopping();
  }
  // The pass's threads stop, woken wherever they wait.
  void stop_threads() {
    group_.stop([this] {
      for (EventWord& freed : freed_) freed.announce();
      joined_word_.announce();
    });
  }
  void free_slot(std::int64_t number);
  void wait_news(std::uint32_t seen);
  bool follow_lanes(bool wait, std::int64_t& failed, const char*& why);
  StretchOutcome joined_all();
  StretchOutcome go_on_with_reader(ReadingPlace place, const char* why);

  const StretchTable& table_;
  StretchWork& work_;
  FileState state_;  // the table's at the pass's start
  std::vector<Stretch> slots_;
  // The table's windows, where they may be mapped (not inside the bytes
  // read before the pass, which a reader alone has as they were then).
  std::unique_ptr<TableMap> map_;
  std::int64_t past_end_ = 0;   // the number of the stretch past the end of the file
  std::size_t per_window_ = 1;  // stretches in a window of the mapping
  std::int64_t mapped_ = 0;     // stretches joined from the mapping, for the test build's tale
  std::atomic<std::int64_t> next_{0};
  std::int64_t joined_ = 0;                 // stretches joined so far
  std::atomic<std::int64_t> joining_{0};    // joined_, for the workers to see
  std::int64_t followed_ = 0;               // stretches whose lanes are followed up
  std::atomic<std::int64_t> following_{0};  // followed_, for the lanes to see
  StretchJoin join_;
  bool running_ = false;
  unsigned threads_ = 0;  // the workers and lanes that started
  int quick_looks_ = 0;   // looks before a wait: none where threads share cores
  // The words the hand-offs are announced on: a slot given on to the
  // workers (one a slot), a stretch joined (the lanes'), a stretch scanned
  // or a lane's step done (the main flow's).
  std::vector<EventWord> freed_;
  EventWord joined_word_;
  EventWord news_;
  WorkerGroup& group_ = pass_group();
};

// The pass whose threads are running, for the closing action that stops
// them at every end of the run (a report, an interruption: both on the main
// flow); the main flow's alone.
// The threads serve every pass and are joined at the run's end (the same
// closing action), before the channels close.
struct RunningPass {
  StretchRun* run = nullptr;     // none between two passes
  bool stop_registered = false;  // the closing action is registered
  WorkerGroup group;
};
RunningPass g_running_pass;

WorkerGroup& pass_group() { return g_running_pass.group; }

StretchRun::~StretchRun() {
  if (g_running_pass.run == this) g_running_pass.run = nullptr;
  stop_threads();
}

bool StretchRun::prepare() {
  const std::uint64_t bytes = table_.size - table_.start.offset;
  past_end_ = static_cast<std::int64_t>((bytes + table_.stretch_bytes - 1) / table_.stretch_bytes);
  std::size_t count = table_.slots;
  if (count > static_cast<std::size_t>(past_end_) + 1) {
    count = static_cast<std::size_t>(past_end_) + 1;
  }
  try {
    slots_ = std::vector<Stretch>(count);
    for (std::size_t i = 0; i < count; ++i) {
      slots_[i].room.reset(new char[table_.stretch_bytes]);
      slots_[i].readable_for.store(static_cast<std::int64_t>(i));
    }
    join_.reserve();
    // A window of eight stretches, a few MiB at most: a stretch in the ring
    // holds its window, and a window goes back when none holds it (tiny
    // stretches make many windows, and every one is mapped and given back).
    // Mapped pages are the process's while a window is held: under a memory
    // limit that leaves too little room for them, the stretches are read.
    const std::size_t per_window =
        std::clamp<std::size_t>((std::size_t{4} << 20) / table_.stretch_bytes, 1, 8);
    const std::size_t windows = count / per_window + 3;
    const std::uint64_t room = pass_room(*table_.options);
    const std::size_t pass_threads = work_.lanes() + table_.threads;
    if (pass_threads <= table_.options->map_most_threads &&
        (room == no_memory_limit || windows * per_window * table_.stretch_bytes <= room / 2)) {
      map_ = std::make_unique<TableMap>(table_.handle, table_.size, table_.start.offset,
                                        per_window * table_.stretch_bytes, windows);
    }
    per_window_ = per_window;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

IoAnswer StretchRun::read(char* to, std::size_t length, std::uint64_t offset) const {
  const std::uint64_t known_end = table_.start.offset + table_.known.size();
  std::size_t known = 0;
  if (offset < known_end) {
    known = static_cast<std::size_t>(std::min<std::uint64_t>(length, known_end - offset));
    std::memcpy(to, table_.known.data() + (offset - table_.start.offset), known);
  }
  IoAnswer answer;
  if (known < length) answer = read_at(table_.handle, to + known, length - known, offset + known);
  answer.done += known;
  return answer;
}

void StretchRun::worker() {
  for (;;) {
    if (!group_.give_way_to_requests()) break;
    const std::int64_t number = next_.fetch_add(1);
    if (number > past_end_) break;
    Stretch& stretch = slot(number);
    auto readable = [&stretch, number] { return stretch.readable_for.load() == number; };
    if (!wait_for(freed_[slot_index(number)], readable)) break;
    if (table_.options->stretch_delay_us != 0) short_sleep(table_.options->stretch_delay_us);
    stretch.number = number;
    stretch.offset =
        table_.start.offset + static_cast<std::uint64_t>(number) * table_.stretch_bytes;
    const std::uint64_t left = table_.size > stretch.offset ? table_.size - stretch.offset : 0;
    const std::size_t length =
        left < table_.stretch_bytes ? static_cast<std::size_t>(left) : table_.stretch_bytes;
    stretch.write_failed.store(false);
    stretch.changed.store(false);
    // A file changed since the pass began (rewritten in place, say) may hold
    // other bytes here than a reader alone would have read: the line reader
    // reads on from the stretch's first line, as the table then is. Mapped
    // bytes are the table's as the scan touches them, so the look comes after
    // the scan.
    stretch.read_failed = !take_bytes(stretch, length);
    if (!stretch.read_failed) {
      work_.scan(stretch, slot_index(number), StretchTurn{&joining_, &group_, number});
      stretch.read_failed = stretch.window >= 0 ? !still_as_taken(stretch) : !unchanged();
    }
    if (stretch.read_failed) stretch.body_begin = no_place;
    stretch.scanned.store(number);
    // The main flow waits for no other scan (it looks at this one after
    // telling that it waits for it: one of the two sees the other).
    if (joining_.load() == number) news_.announce();
  }
}

// A lane takes every stretch in order, once the main flow has taken it.
void StretchRun::lane(std::size_t lane) {
  for (std::int64_t number = 0; number <= past_end_; ++number) {
    // Nothing is written while the run is paused, either.
    if (!group_.give_way_to_requests()) break;
    Stretch& stretch = slot(number);
    auto joined = [&stretch, number] { return stretch.joined.load() == number; };
    if (!wait_for(joined_word_, joined)) break;
    if (!work_.lane_step(stretch, slot_index(number), lane)) stretch.write_failed.store(true);
    // Bytes written from the mapping were the table's if it is still as it
    // was once they are written.
    if (!still_as_taken(stretch)) stretch.changed.store(true);
    stretch.lane_done[lane].store(number);
    // The last lane of the stretch the main flow follows up next wakes it.
    if (following_.load() == number && lanes_done(stretch, number)) news_.announce();
  }
}

bool StretchRun::take_bytes(Stretch& stretch, std::size_t length) {
  stretch.filled = 0;
  stretch.window = -1;
  stretch.bytes = stretch.room.get();
  if (length == 0) return true;
  const std::uint64_t known_end = table_.start.offset + table_.known.size();
  if (map_ && stretch.offset >= known_end) {
    const auto window = static_cast<std::uint64_t>(stretch.number) / per_window_;
    if (const char* mapped = map_->take(window, stretch.offset, length)) {
      stretch.bytes = mapped;
      stretch.window = static_cast<std::int64_t>(window);
      stretch.filled = length;
      return true;
    }
  }
  IoAnswer answer = read(stretch.room.get(), length, stretch.offset);
  stretch.filled = answer.done;
  return answer.reason == FileReason::None && answer.done == length;
}

void StretchRun::free_slot(std::int64_t number) {
  Stretch& stretch = slot(number);
  if (stretch.window >= 0) {
    map_->give_back(static_cast<std::uint64_t>(stretch.window));
    stretch.window = -1;
  }
  stretch.readable_for.store(number + static_cast<std::int64_t>(slots_.size()));
  freed_[slot_index(number)].announce();
}

// A wait for the threads' news since `seen`, at most until the console's
// gathered bytes are due, and never long: console text that has waited its
// frame goes out first, and the caller takes the requests after it.
void StretchRun::wait_news(std::uint32_t seen) {
  out_flush_when_due();
  unsigned most_us = main_wait_most_us;
  const int due_ms = out_ms_until_due();
  if (due_ms >= 0) most_us = std::clamp(static_cast<unsigned>(due_ms) * 1000u, 1000u, most_us);
  news_.wait(seen, most_us);
}

// Follows up, in order, the stretches that every lane has taken; with
// `wait`, until all joined are. False when a lane's step failed, or the
// mapped bytes a lane wrote may not have been the table's: `failed` names
// the stretch, `why` says which, and the ones after it are not followed up.
bool StretchRun::follow_lanes(bool wait, std::int64_t& failed, const char*& why) {
  while (followed_ < joined_) {
    Stretch& stretch = slot(followed_);
    const std::uint32_t seen = news_.seen();
    if (!(wait ? ready_soon([this, &stretch] { return lanes_done(stretch, followed_); },
                            quick_looks_)
               : lanes_done(stretch, followed_))) {
      if (!wait) return true;
      step_check();
      wait_news(seen);
      continue;
    }
    if (stretch.write_failed.load() || stretch.changed.load()) {
      failed = followed_;
      why = stretch.write_failed.load() ? "a write failed" : "the table changed under its mapping";
      return false;
    }
    work_.after_lanes(stretch, slot_index(followed_));
    free_slot(followed_);
    ++followed_;
    following_.store(followed_);
    group_.announce_main_moved();
  }
  return true;
}

// The pass goes on with the line reader from `place`: every stretch joined
// before has been followed up, the threads have stopped.
StretchOutcome StretchRun::go_on_with_reader(ReadingPlace place, const char* why) {
  std::int64_t failed = -1;
  if (work_.lanes() > 0 && !follow_lanes(true, failed, why)) place = slot(failed).first_line;
  char way[160];
  std::snprintf(way, sizeof way, "line reader from offset %llu: %s, after %lld of %lld stretches",
                static_cast<unsigned long long>(place.offset), why,
                static_cast<long long>(followed_), static_cast<long long>(past_end_ + 1));
  tell_way(*table_.options, table_.name, way);
  running_ = false;
  stop_threads();
  return StretchOutcome{StretchEnd::LineReader, place};
}

StretchOutcome StretchRun::joined_all() {
  std::int64_t failed = -1;
  const char* why = "";
  while (!join_.data_ended() && joined_ <= past_end_) {
    if (work_.lanes() > 0 && !follow_lanes(false, failed, why)) {
      return go_on_with_reader(slot(failed).first_line, why);
    }
    Stretch& stretch = slot(joined_);
    const std::uint32_t seen = news_.seen();
    if (!ready_soon([this, &stretch] { return stretch.scanned.load() == joined_; }, quick_looks_)) {
      step_check();
      wait_news(seen);
      continue;
    }
    step_check();
    out_flush_when_due();
    if (stretch.read_failed) {
      return go_on_with_reader(join_.open_line(), "a read came short or failed");
    }
    const unsigned index = slot_index(joined_);
    if (!join_.join(stretch, index)) {
      return go_on_with_reader(stretch.first_line,
                               "the table changed, or its lines go past the count");
    }
    // Without lanes the stretch is done with here: the bytes the join read
    // of it must have been the table's (the lanes' are looked at once they
    // wrote them).
    if (work_.lanes() == 0 && !still_as_taken(stretch)) {
      return go_on_with_reader(stretch.first_line, "the table changed under its mapping");
    }
    // Read before the slot is given on: a worker may fill it at once.
    const bool too_long = stretch.too_long;
    if (stretch.window >= 0) ++mapped_;
    if (work_.lanes() > 0) {
      stretch.joined.store(joined_);
      joined_word_.announce();
    } else {
      free_slot(joined_);
      followed_ = joined_ + 1;
    }
    ++joined_;
    joining_.store(joined_);
    group_.announce_main_moved();
    if (too_long) {
      // Every line before it goes out first, as one reader alone would have it.
      if (work_.lanes() > 0 && !follow_lanes(true, failed, why)) {
        return go_on_with_reader(slot(failed).first_line, why);
      }
      work_.line_too_long();
    }
  }
  if (work_.lanes() > 0 && !follow_lanes(true, failed, why)) {
    return go_on_with_reader(slot(failed).first_line, why);
  }
  running_ = false;
  char way[128];
  std::snprintf(way, sizeof way, "threads: %lld stretches (%lld mapped) on %u threads",
                static_cast<long long>(joined_), static_cast<long long>(mapped_), threads_);
  tell_way(*table_.options, table_.name, way);
  return StretchOutcome{};
}

StretchOutcome StretchRun::run() {
  if (!file_state(table_.handle, state_) || state_.size != table_.size) {
    tell_way(*table_.options, table_.name, "line reader: the table changed");
    return StretchOutcome{StretchEnd::LineReader, table_.start};
  }
  bool ring = prepare();
  try {
    if (ring) freed_ = std::vector<EventWord>(slots_.size());
  } catch (const std::bad_alloc&) {
    ring = false;
  }
  if (!ring) {
    tell_way(*table_.options, table_.name, "line reader: no memory for the ring");
    return StretchOutcome{StretchEnd::LineReader, table_.start};
  }
  // The lanes first: a pass that has them cannot do without them.
  const unsigned lanes = static_cast<unsigned>(work_.lanes());
  // Settled before any thread starts, since they all read it: where every
  // thread asked for (and the main flow) has a core, fewer started have too.
  if (lanes + table_.threads + 1 <= usable_cores()) quick_looks_ = quick_looks;
  // Registered before any thread starts: the run's end joins them all.
  if (!g_running_pass.stop_registered) {
    g_running_pass.stop_registered = true;
    at_close_first(stop_pass_on_threads);
  }
  const unsigned started = group_.start(lanes + table_.threads, [this, lanes](unsigned number) {
    if (number < lanes) {
      lane(number);
    } else {
      worker();
    }
  });
  threads_ = started;
  if (started <= lanes) {
    stop_threads();
    tell_way(*table_.options, table_.name, "line reader: no thread");
    return StretchOutcome{StretchEnd::LineReader, table_.start};
  }
  g_running_pass.run = this;
  running_ = true;
  StretchOutcome outcome = joined_all();
  stop_threads();
  if (map_ && map_->refused_pages() > 0) {
    char way[64];
    std::snprintf(way, sizeof way, "pages refused: %zu", map_->refused_pages());
    tell_way(*table_.options, table_.name, way);
  }
  g_running_pass.run = nullptr;
  return outcome;
}

}  // namespace

void stop_pass_on_threads() {
  if (g_running_pass.run) g_running_pass.run->stop();
  end_pass_threads();
}

void end_pass_threads() { g_running_pass.group.join_all(); }

StretchOutcome run_stretch_pass(const StretchTable& table, StretchWork& work) {
  StretchRun run(table, work);
  return run.run();
}

}  // namespace talquin
