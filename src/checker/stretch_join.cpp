#include "checker/stretch_join.hpp"

#include "checker/fields.hpp"

namespace talquin {

StretchJoin::StretchJoin(StretchWork& work, const TableReading& table, ReadingPlace start)
    : work_(work), table_(table) {
  open_.at = start.at;
  open_.begins = start;
}

void StretchJoin::reserve() { open_.bytes.reserve(longest_line + 1); }

// Cuts [from, to) on from the open line: each line that ends is handed to
// the pass. `offset` is the file offset of `from`. False when the pass
// cannot take a line; a line too long stops the cutting.
bool StretchJoin::cut_open_line(const char* from, const char* to, std::uint64_t offset,
                                unsigned index) {
  const char* const start = from;
  for (;;) {
    CutStep step = cut_line<true>(open_.at, from, to, field_separator,
                                  [this](const char* run, std::size_t length) {
                                    if (line_too_long(open_.bytes.size() + length)) {
                                      open_.too_long = true;
                                    } else {
                                      open_.bytes.append(run, length);
                                    }
                                  });
    open_.separators += static_cast<Count>(step.counted);
    if (open_.too_long) return true;
    if (step.end == CutEnd::Bytes) return true;
    if (step.end == CutEnd::Data) data_ended_ = true;
    if (step.begun && !work_.line(index, open_.bytes, open_.separators)) return false;
    open_.bytes.clear();
    open_.separators = 0;
    open_.begins.offset = offset + static_cast<std::uint64_t>(step.next - start);
    open_.begins.at = open_.at;
    if (data_ended_) return true;
    from = step.next;
  }
}

// Joins a stretch on to the ones before it. False: the line reader goes on
// from the stretch's first line.
bool StretchJoin::join(Stretch& stretch, unsigned index) {
  stretch.first_line = open_.begins;
  work_.seen(stretch);
  const char* bytes = stretch.bytes;
  if (stretch.filled == 0) {
    // Past the end of the file, if the file still ends there: a reader
    // alone reads on to its end as it then stands (bytes appended while the
    // threads read take the line reader), and a line that has begun is the
    // last one, ended by the end of the file.
    if (!table_.unchanged()) return false;
    if (line_begun(open_.at) && !work_.line(index, open_.bytes, open_.separators)) return false;
    data_ended_ = true;
    return work_.stretch_joined(stretch, index, false);
  }
  bool has_body = stretch.body_begin != no_place;
  const std::size_t head_end = has_body ? stretch.body_begin : stretch.filled;
  if (!cut_open_line(bytes, bytes + head_end, stretch.offset, index)) return false;
  // The body is the threads' where the cut ends a line right at its start;
  // else the stretch began inside a line that the worker took for ended,
  // and the rest is cut here, from the stretch's bytes (which the workers
  // only read).
  if (has_body && !open_.too_long && !data_ended_ &&
      (open_.at != CutAt::LineStartDropLf ||
       open_.begins.offset != stretch.offset + stretch.body_begin)) {
    has_body = false;
    if (!cut_open_line(bytes + head_end, bytes + stretch.filled, stretch.offset + head_end,
                       index)) {
      return false;
    }
  }
  if (open_.too_long) {
    stretch.too_long = true;
    return work_.stretch_joined(stretch, index, false);
  }
  if (data_ended_ || !has_body) return work_.stretch_joined(stretch, index, false);
  if (!work_.stretch_joined(stretch, index, true)) return false;
  if (stretch.too_long) return true;
  if (stretch.data_end != no_place) {
    data_ended_ = true;
    return true;
  }
  // The body's last line is open at the stretch's end.
  open_.at = CutAt::LineStartDropLf;
  open_.begins = ReadingPlace{stretch.offset + stretch.tail_begin, CutAt::LineStartDropLf};
  const bool taken = cut_open_line(bytes + stretch.tail_begin, bytes + stretch.filled,
                                   stretch.offset + stretch.tail_begin, index);
  // A tail is one line at most, the start of the next stretch's first.
  return taken && !open_.too_long;
}

}  // namespace talquin
