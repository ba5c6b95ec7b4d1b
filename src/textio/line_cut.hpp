#pragma once
// What a line of a file is, as one cutter that every reader of the table
// uses: the channels' line reader, the threads that read stretches of the
// table, and the in-order join of the stretches' borders.
//
// A line ends at a CR; an LF right after that CR belongs to neither line.
// An LF is a line byte, and so is a CR that comes right after a run of LF
// bytes (the LF run then ends). NUL bytes are left out; a run of them ends an
// LF run too. The end-of-data mark (1Ah) ends the data for good. The end of
// the bytes ends nothing: the cutter goes on with the next bytes where it
// stopped, so a border between two reads never changes a line.
#include <cstddef>

#include "textio/channel_types.hpp"
#include "textio/line_scan.hpp"

namespace talquin {

inline constexpr unsigned char cr_byte = 0x0D, lf_byte = 0x0A, nul_byte = 0x00,
                               end_mark_byte = 0x1A;

// Where the cutter stands between two pieces of bytes.
enum class CutAt : unsigned char {
  LineStart,        // nothing of the next line read yet
  LineStartDropLf,  // the same, right after a line's CR: an LF here is dropped
  InLine,           // the line has begun (a byte, or a NUL left out)
  AfterLf,          // the line's last byte is an LF: a CR here is a line byte
  DataEnd,          // the end-of-data mark was met: nothing follows
};

// Whether a line has begun: at the end of the bytes such a line is a line.
inline bool line_begun(CutAt at) { return at == CutAt::InLine || at == CutAt::AfterLf; }

// A line of this many bytes is longer than a line may be (error 5).
inline bool line_too_long(std::size_t length) { return length > longest_line; }

enum class CutEnd {
  Line,   // the line ended at a CR; `next` is the byte after it
  Bytes,  // the bytes ran out inside the line (or before it began)
  Data,   // the end-of-data mark; `next` points at it
};

struct CutStep {
  CutEnd end;
  const char* next;     // where cutting goes on
  std::size_t counted;  // occurrences of the counted byte in the line bytes taken
  bool begun;           // at the stop, a line had begun (always, at a line's CR)
};

// Cuts from `from` up to the end of the current line or of [from, to),
// handing each run of line bytes to add_run(run, length) in order (NUL bytes
// split runs; an LF or a CR of an LF run is a run of its own, right behind
// the one before it). With `count`, the occurrences of `counted` (a byte
// that is none of CR, LF, NUL, 1Ah) in those runs are counted on the way.
template <bool count, typename AddRun>
inline CutStep cut_line(CutAt& at, const char* from, const char* to, unsigned char counted,
                        AddRun&& add_run) {
  std::size_t how_many = 0;
  if (at == CutAt::DataEnd) return CutStep{CutEnd::Data, from, 0, false};
  if (at == CutAt::LineStartDropLf) {
    if (from == to) return CutStep{CutEnd::Bytes, from, 0, false};
    if (static_cast<unsigned char>(*from) == lf_byte) ++from;
    at = CutAt::LineStart;
  }
  while (from < to) {
    LineScan scan = count ? scan_line_bytes_counting(from, to, counted) : scan_line_bytes(from, to);
    how_many += scan.counted;
    if (scan.stop != from) {
      add_run(from, static_cast<std::size_t>(scan.stop - from));
      at = CutAt::InLine;
    }
    if (scan.stop == to) return CutStep{CutEnd::Bytes, to, how_many, line_begun(at)};
    const char* stop = scan.stop;
    switch (static_cast<unsigned char>(*stop)) {
      case cr_byte:
        if (at == CutAt::AfterLf) {
          add_run(stop, 1);
          at = CutAt::InLine;
          from = stop + 1;
          break;
        }
        at = CutAt::LineStartDropLf;
        return CutStep{CutEnd::Line, stop + 1, how_many, true};
      case lf_byte:
        add_run(stop, 1);
        at = CutAt::AfterLf;
        from = stop + 1;
        break;
      case nul_byte:
        // Left out, with the whole run it begins; the line has begun.
        from = stop + 1 < to && *(stop + 1) == '\0' ? skip_nul_bytes(stop + 1, to) : stop + 1;
        at = CutAt::InLine;
        break;
      default: {  // the end-of-data mark
        const bool begun = line_begun(at);
        at = CutAt::DataEnd;
        return CutStep{CutEnd::Data, stop, how_many, begun};
      }
    }
  }
  return CutStep{CutEnd::Bytes, from, how_many, line_begun(at)};
}

}  // namespace talquin
