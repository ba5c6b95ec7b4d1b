#pragma once
// What a stretch of the table comes to in the result files when the
// threads write them: the lines the main flow joined at the stretch's start,
// and the stretch's body, each a part made as sort_record's sink. A worker
// writes both parts at the offsets the main flow gives it.
//
// A kept line is a range of memory that holds it with CR LF behind it: the
// table's own bytes (the mapping's, or the stretch's read ones), kept lines
// that follow each other there one range; or a copy of a line that the
// table does not hold so. The log's and the rejected
// file's lines are copied. Each failing record keeps its place in the part,
// for its console line.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "checker/record_sort.hpp"
#include "checker/table_files.hpp"
#include "platform/pages.hpp"
#include "textio/text.hpp"

namespace talquin {

// Bytes appended into room taken once, which never moves (ranges point into
// it); its pages are the system's until touched, and what a store touched
// beyond a few pages goes back when its part is done.
class ByteStore {
 public:
  ByteStore() = default;
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;
  ~ByteStore() { free_room(data_, capacity_); }
  // Throws std::bad_alloc when the system gives no room.
  void reserve(std::size_t capacity);
  void clear() { size_ = 0; }
  void cut_to(std::size_t size) { size_ = size < size_ ? size : size_; }
  std::size_t size() const { return size_; }
  const char* data() const { return data_; }
  // False, and nothing appended, when the room is used up.
  bool append(const char* bytes, std::size_t length);
  // The bytes of room touched so far (since the last give_back_beyond).
  std::size_t touched() const { return touched_; }
  // The store is emptied, and its pages touched beyond `keep` bytes go
  // back to the system.
  void give_back_beyond(std::size_t keep);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t touched_ = 0;
};

class PiecePart {
 public:
  // Room for the lines of `table_bytes` bytes of the table.
  void reserve(std::size_t table_bytes);
  void clear();
  // sort_record's sink.
  void console_failing(Count index);
  void line(ChannelNumber channel, TextView text, CallSite = CallSite()) {
    line_bytes(channel, text);
  }

  // Sorts the next record into the part, its line with CR LF behind it: a
  // range of the table's bytes (no_copy), or the part's copy from
  // `copied_at` on, which a failing line gives back at once (its bytes went
  // to the log and the rejected file).
  static constexpr std::size_t no_copy = SIZE_MAX;
  void sort(const RecordRule& rule, const RecordSites& sites, TextView line, std::size_t copied_at);
  std::uint32_t records() const { return records_; }
  const FileSizes& sizes() const { return sizes_; }
  // The failing records, as runs of records one after the other: places in
  // the part (from 0), how many, and the kept file's bytes of the part
  // before them.
  struct FailingRun {
    std::uint32_t first;
    std::uint32_t count;
    std::uint64_t kept_before;
  };
  const std::vector<FailingRun>& failing_runs() const { return failing_; }
  Count failing_count() const { return failing_count_; }
  // The part's bytes of each file before its failing record number `index`
  // (from 0), which stands in `run`.
  FileSizes before_failing(std::size_t index, const FailingRun& run) const;

  // Lines that are no range of the table: their bytes, each with CR LF. A
  // failing line's copy is given back once the line is sorted: its bytes
  // went to the log and the rejected file.
  ByteStore& lines_copy() { return lines_copy_; }

  // The part's bytes for the file at `place`, as pieces for one write.
  void add_pieces(std::size_t place, std::vector<struct iovec>& pieces) const;
  // The bytes of room the part's copies have touched. A part that is done
  // is emptied, and what its copies touched beyond `keep` bytes each goes
  // back to the system.
  std::size_t touched() const;
  void give_back_beyond(std::size_t keep);

  // A line did not fit the room (never, for a part of the size reserved),
  // or no memory was left: the line reader takes the stretch.
  bool overflowed() const { return overflowed_; }
  void mark_overflowed() { overflowed_ = true; }

 private:
  struct Range {
    const char* from;
    std::size_t length;
  };
  void line_bytes(ChannelNumber channel, TextView text);

  std::vector<Range> kept_;
  std::vector<FailingRun> failing_;
  Count failing_count_ = 0;
  ByteStore copies_[record_files];  // the log's and the rejected file's lines
  ByteStore lines_copy_;
  // For each failing record, the rejected file's bytes of the part before
  // it (a 32-bit count each: a part holds a stretch and a line at most).
  ByteStore failing_at_;
  FileSizes sizes_;
  std::uint32_t records_ = 0;
  bool overflowed_ = false;
};

}  // namespace talquin
