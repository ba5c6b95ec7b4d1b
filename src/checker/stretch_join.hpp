#pragma once
// The stretches of a pass joined in record order, on the main flow. The line
// open at a stretch's end is carried across the border and cut with the one
// cutter up to the next stretch's body; the body is the workers' where the
// cut ends a line right at its start, else the stretch began inside a line
// that its worker took for ended (after an LF run, say), and the rest of it
// is cut here. Every line and every body goes to
// the pass (StretchWork) in record order. One thread: it runs as well on a
// test's stretches as on a ring's.
#include <cstddef>
#include <cstdint>

#include "checker/stretch.hpp"
#include "platform/files.hpp"
#include "textio/channels.hpp"
#include "textio/text.hpp"

namespace talquin {

// What the join asks of the table itself: whether it is still as it was
// when the pass began.
class TableReading {
 public:
  virtual ~TableReading() = default;
  virtual bool unchanged() const = 0;
};

class StretchJoin {
 public:
  // From `start`, where the pass begins.
  StretchJoin(StretchWork& work, const TableReading& table, ReadingPlace start);
  // Room for the longest open line; throws std::bad_alloc when none is left.
  void reserve();

  // Joins a stretch on to the ones before it (its `first_line` is set to
  // where its first line begins). False: the pass cannot go on with it this
  // way, and the line reader goes on from that first line. A stretch past
  // the end of the file (filled 0) ends the last line, if the table still
  // ends there.
  bool join(Stretch& stretch, unsigned index);
  // The end of the data is met: no stretch after it is joined.
  bool data_ended() const { return data_ended_; }
  // Where the line that is open now begins.
  const ReadingPlace& open_line() const { return open_.begins; }

 private:
  // The line that is open at the main flow's place: carried across borders,
  // gathered in a text of its own.
  struct OpenLine {
    CutAt at = CutAt::LineStart;
    ReadingPlace begins;
    Text bytes;
    Count separators = 0;
    bool too_long = false;
  };

  bool cut_open_line(const char* from, const char* to, std::uint64_t offset, unsigned index);

  StretchWork& work_;
  const TableReading& table_;
  OpenLine open_;
  bool data_ended_ = false;
};

}  // namespace talquin
