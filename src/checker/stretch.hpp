#pragma once
// A stretch of the table, as a pass on several threads holds it in its ring
// (its bytes, mapped or read, what its scan found, the hand-offs between the threads that
// take it), what a pass does with its lines and its body (StretchWork),
// and the scan of a stretch's body on a worker (scan_stretch).
//
// What a stretch's first bytes mean depends on the bytes before it (a CR at
// its start ends a line, unless it follows an LF run), so a worker starts
// at the stretch's first line end as it is after a line has ended: the
// stretch's body. The main flow joins the stretches in order
// (stretch_join), and the pass (StretchWork) decides what a line and a
// body come to: the survey counts them, the record pass sorts them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "checker/worker_group.hpp"
#include "textio/channels.hpp"
#include "textio/line_cut.hpp"
#include "textio/text.hpp"

namespace talquin {

inline constexpr std::size_t no_place = SIZE_MAX;
inline constexpr std::size_t max_lanes = 4;

// One slot of the ring: a stretch's bytes and what its scan found.
struct Stretch {
  std::unique_ptr<char[]> room;  // the slot's own, for bytes that are read rather than mapped
  const char* bytes = nullptr;   // the stretch's: in `room`, or in the table's mapping
  std::int64_t window = -1;      // the mapping's window that holds them; -1: in `room`
  std::size_t filled = 0;
  std::uint64_t offset = 0;  // the file offset of bytes[0]
  std::int64_t number = -1;
  bool read_failed = false;  // short or refused: the file changed, or fails
  // The scan's answers, as indices into `bytes`.
  std::size_t body_begin = no_place;  // the first agreed line start; none: all of it joins
  std::size_t tail_begin = 0;         // where the body's last, unended line begins
  std::size_t data_end = no_place;    // where the end-of-data mark stands
  bool too_long = false;              // the body stops before a line that is too long
  // A lane's step failed; the lanes of a stretch may all fail at once.
  std::atomic<bool> write_failed{false};
  // The mapped bytes that a lane wrote may not have been the table's: it had
  // changed, or a page was refused, by the time the lane's step was done.
  std::atomic<bool> changed{false};
  // Set by the main flow when it joins the stretch: where its first line,
  // the one carried across its start, begins.
  ReadingPlace first_line;

  // The hand-offs, each the number of the stretch it is for.
  std::atomic<std::int64_t> readable_for{-1};  // a worker may read this stretch into the slot
  std::atomic<std::int64_t> scanned{-1};       // the worker's scan is done
  std::atomic<std::int64_t> joined{-1};        // the main flow has joined it: the lanes may run
  std::atomic<std::int64_t> lane_done[max_lanes] = {-1, -1, -1, -1};  // each lane's step
};

// What a worker may ask of the run while it cuts a stretch.
struct StretchTurn {
  const std::atomic<std::int64_t>* joining;  // the stretch the main flow waits for
  const WorkerGroup* group;
  std::int64_t number;  // this stretch's

  // The main flow waits for this very stretch (it may take room beyond any
  // limit, or nothing would go on).
  bool next_to_join() const { return number <= joining->load(std::memory_order_relaxed); }
  bool stopping() const { return group->stopping(); }
};

// What a pass does with the stretches.
class StretchWork {
 public:
  virtual ~StretchWork() = default;

  // On a worker: cut and take the lines of the stretch's body (with
  // scan_stretch); `slot` is the stretch's place in the ring.
  virtual void scan(Stretch& stretch, unsigned slot, const StretchTurn& turn) = 0;

  // The main flow, in record order. The stretch's bytes, once (the hints'
  // look at the line ends, the progress).
  virtual void seen(const Stretch& stretch) = 0;
  // A line that the main flow cut: carried across a border, before a body,
  // or the last one of the file. False: the pass cannot take it this way
  // (the line reader goes on from the stretch's first line).
  virtual bool line(unsigned slot, TextView line, Count separators) = 0;
  // The stretch is taken: its lines so far, then its body when `with_body`
  // (the body's scan found one, and no line before it was too long). False
  // as for line().
  virtual bool stretch_joined(Stretch& stretch, unsigned slot, bool with_body) = 0;
  // A line too long (or the body's scan stopped before one): everything
  // before it is taken; the pass reports it and ends the run.
  [[noreturn]] virtual void line_too_long() = 0;

  // The lanes, where a pass has them (at most max_lanes): a thread each
  // that takes every stretch in order once the main flow has taken it; its
  // step answers false when it failed. Then, on the main flow in record
  // order, what follows all lanes' steps.
  virtual std::size_t lanes() const { return 0; }
  virtual bool lane_step(Stretch&, unsigned, std::size_t) { return true; }
  virtual void after_lanes(Stretch&, unsigned) {}

  // The run ends before its time (an interruption, a failure report): after
  // the threads have stopped, whatever the pass must leave in order.
  virtual void abandon() {}
};

// The lines of a stretch's body, found and cut for StretchWork::scan.
// `lines` hears lines.begin_body(index) where the body begins, then takes each
// line: lines.add_run(bytes, length) for its runs (as cut_line hands them
// over), then lines.end(step) when it has ended (at a CR, or by the
// end-of-data mark); end() answers false to stop the scan before the line,
// which is too long.
template <bool count, typename Lines>
void scan_stretch(Stretch& stretch, unsigned char counted, Lines& lines) {
  const char* bytes = stretch.bytes;
  const char* end = bytes + stretch.filled;
  stretch.body_begin = no_place;
  stretch.tail_begin = stretch.filled;
  stretch.data_end = no_place;
  stretch.too_long = false;
  // The body begins after the stretch's first line end as it is when a
  // line has just ended before the stretch (the most common case). The main
  // flow checks that, for the bytes before the stretch as they are; where
  // they make the stretch begin otherwise (inside an LF run, say), it cuts
  // the whole stretch itself.
  CutAt at = CutAt::LineStartDropLf;
  CutStep first = cut_line<false>(at, bytes, end, 0, [](const char*, std::size_t) {});
  if (first.end == CutEnd::Data) stretch.data_end = static_cast<std::size_t>(first.next - bytes);
  if (first.end != CutEnd::Line) return;
  stretch.body_begin = static_cast<std::size_t>(first.next - bytes);
  const char* from = first.next;
  lines.begin_body(stretch.body_begin);
  for (;;) {
    const char* line_from = from;
    CutStep step =
        cut_line<count>(at, from, end, counted,
                        [&lines](const char* run, std::size_t n) { lines.add_run(run, n); });
    if (step.end == CutEnd::Bytes) {
      stretch.tail_begin = static_cast<std::size_t>(line_from - bytes);
      return;
    }
    if (step.end == CutEnd::Data) {
      stretch.data_end = static_cast<std::size_t>(step.next - bytes);
      stretch.tail_begin = stretch.data_end;
      if (step.begun && !lines.end(step)) stretch.too_long = true;
      return;
    }
    if (!lines.end(step)) {
      stretch.too_long = true;
      stretch.tail_begin = static_cast<std::size_t>(line_from - bytes);
      return;
    }
    from = step.next;
  }
}

}  // namespace talquin
