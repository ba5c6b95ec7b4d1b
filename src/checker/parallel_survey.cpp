#include "checker/parallel_survey.hpp"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "checker/fields.hpp"
#include "checker/parallel_work.hpp"
#include "platform/files.hpp"
#include "platform/wait_word.hpp"
#include "textio/channels.hpp"
#include "textio/line_scan.hpp"

namespace talquin {
namespace {

constexpr unsigned char CR = 0x0D, LF = 0x0A, NUL = 0x00, END_MARK = 0x1A;

// One chunk's lines, as far as the chunk alone can tell. A line end is a
// CR: its LF is skipped, also when it is the next chunk's first byte.
struct ChunkShape {
  bool plain = true;
  bool saw_cr = false, saw_lf = false, saw_nul = false, saw_end_mark = false;
  bool saw_lone_lf = false, saw_lone_cr = false;
  bool has_cr = false;
  std::uint64_t head_separators = 0;  // before the first CR (the whole chunk without one)
  std::uint64_t tail_separators = 0;  // after the last CR
  std::uint64_t inner_lines = 0;      // lines from one CR of the chunk to the next
  std::uint64_t inner_min = UINT64_MAX, inner_max = 0;
  // The same for the lines' lengths: the line reader fails on a line too
  // long, so such a table is left to it.
  std::uint64_t head_bytes = 0, tail_bytes = 0, inner_longest = 0;
  unsigned char first = 0, last = 0;
};

ChunkShape scan_chunk(const char* from, const char* to) {
  ChunkShape shape;
  shape.first = static_cast<unsigned char>(from[0]);
  shape.last = static_cast<unsigned char>(to[-1]);
  const char* at = from;
  const char* line_start = from;
  std::uint64_t separators = 0;
  while (at < to) {
    LineScan scan = scan_line_bytes_counting(at, to, field_separator);
    separators += scan.counted;
    if (scan.stop == to) break;
    unsigned char byte = static_cast<unsigned char>(*scan.stop);
    if (byte == CR) {
      shape.saw_cr = true;
      if (scan.stop + 1 < to && scan.stop[1] != LF) {
        shape.saw_lone_cr = true;
        shape.plain = false;
        return shape;
      }
      std::uint64_t length = static_cast<std::uint64_t>(scan.stop - line_start);
      if (!shape.has_cr) {
        shape.has_cr = true;
        shape.head_separators = separators;
        shape.head_bytes = length;
      } else {
        shape.inner_lines += 1;
        if (length > shape.inner_longest) shape.inner_longest = length;
        if (separators < shape.inner_min) shape.inner_min = separators;
        if (separators > shape.inner_max) shape.inner_max = separators;
      }
      separators = 0;
      at = scan.stop + 1;
      if (at < to) {
        shape.saw_lf = true;
        ++at;
      }
      line_start = at;
      continue;
    }
    if (byte == LF && scan.stop == from) {  // its CR ended the chunk before
      shape.saw_lf = true;
      line_start = ++at;
      continue;
    }
    if (byte == LF) shape.saw_lf = shape.saw_lone_lf = true;
    if (byte == NUL) shape.saw_nul = true;
    if (byte == END_MARK) shape.saw_end_mark = true;
    shape.plain = false;
    return shape;
  }
  std::uint64_t length = static_cast<std::uint64_t>(to - line_start);
  if (shape.has_cr) {
    shape.tail_separators = separators;
    shape.tail_bytes = length;
  } else {
    shape.head_separators = separators;
    shape.head_bytes = length;
  }
  return shape;
}

// The chunks' shapes wait in a ring of this many slots until the main flow
// has merged them in order: a table of any size takes the same memory (a
// slot is a few dozen bytes), and no thread runs further ahead than this.
constexpr std::size_t shape_slots = 4096;

struct ShapeSlot {
  ChunkShape shape;
  std::atomic<std::size_t> ready{SIZE_MAX};  // the chunk whose shape the slot holds
};

struct SurveyWork {
  int handle;
  std::uint64_t size;
  std::size_t chunk;
  std::size_t chunks;
  std::unique_ptr<ShapeSlot[]> slots;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> merged{0};  // chunks merged so far; their slots are free
  std::atomic<bool> give_up{false};    // other than plain, or the file changed
  std::atomic<unsigned> running{0};
  WaitWord progress;  // a shape is ready, or a thread has ended
  WaitWord room;      // a slot has been freed
  WorkerGroup group;  // last: its threads stop before the rest goes
};

void survey_worker(SurveyWork& work) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[work.chunk]);
  if (!buffer) work.give_up.store(true);  // the line reader needs far less
  while (buffer) {
    if (!work.group.give_way_to_requests()) break;
    std::size_t index = work.next.fetch_add(1);
    if (index >= work.chunks || work.give_up.load()) break;
    // The slot of this chunk is free once the chunk a ring before it is
    // merged.
    for (;;) {
      std::uint32_t seen = work.room.value.load();
      if (index < work.merged.load() + shape_slots) break;
      if (work.group.stopping() || work.give_up.load()) {
        work.running.fetch_sub(1);
        bump_word(work.progress);
        return;
      }
      wait_word(work.room, seen, 10);
    }
    std::uint64_t offset = static_cast<std::uint64_t>(index) * work.chunk;
    std::size_t length =
        static_cast<std::size_t>(work.size - offset < work.chunk ? work.size - offset : work.chunk);
    IoAnswer answer = read_at(work.handle, buffer.get(), length, offset);
    if (answer.reason != FileReason::None || answer.done != length) {
      // The line reader meets the same fault, or the shorter file, itself.
      work.give_up.store(true);
      break;
    }
    ShapeSlot& slot = work.slots[index % shape_slots];
    slot.shape = scan_chunk(buffer.get(), buffer.get() + length);
    if (!slot.shape.plain) work.give_up.store(true);
    slot.ready.store(index);
    bump_word(work.progress);
  }
  work.running.fetch_sub(1);
  bump_word(work.progress);
}

void merge_flags(TableShape& table, const ChunkShape& shape) {
  table.saw_cr |= shape.saw_cr;
  table.saw_lf |= shape.saw_lf;
  table.saw_nul |= shape.saw_nul;
  table.saw_end_mark |= shape.saw_end_mark;
  table.saw_lone_lf |= shape.saw_lone_lf;
  table.saw_lone_cr |= shape.saw_lone_cr;
}

void count_line(TableShape& table, std::uint64_t separators) {
  table.line_count += 1;
  Count count = static_cast<Count>(separators);
  if (count > table.max_separators) table.max_separators = count;
  if (count < table.min_separators) table.min_separators = count;
}

// The chunks, merged one by one in order: a line that crosses a seam is
// counted once, with the separators of both sides.
struct ChunkMerge {
  TableShape table;
  std::uint64_t open_separators = 0;  // of the line that the chunks so far leave open
  std::uint64_t open_bytes = 0;
  unsigned char before = 0;  // the last byte of the chunk before

  // False when the table is not plain: the merge stops there.
  bool add(const ChunkShape& shape) {
    merge_flags(table, shape);
    if (!shape.plain) return false;
    if ((shape.first == LF) != (before == CR)) {
      table.saw_lone_lf |= shape.first == LF;
      table.saw_lone_cr |= before == CR;
      return false;
    }
    before = shape.last;
    if (!shape.has_cr) {
      open_separators += shape.head_separators;
      open_bytes += shape.head_bytes;
      return open_bytes <= longest_line;
    }
    if (open_bytes + shape.head_bytes > longest_line || shape.inner_longest > longest_line) {
      return false;
    }
    count_line(table, open_separators + shape.head_separators);
    if (shape.inner_lines > 0) {
      table.line_count += static_cast<Count>(shape.inner_lines);
      Count least = static_cast<Count>(shape.inner_min), most = static_cast<Count>(shape.inner_max);
      if (most > table.max_separators) table.max_separators = most;
      if (least < table.min_separators) table.min_separators = least;
    }
    open_separators = shape.tail_separators;
    open_bytes = shape.tail_bytes;
    return true;
  }

  // After the last chunk: the file's last line.
  void finish(std::uint64_t size) {
    if (open_bytes > longest_line) return;
    if (before == CR) {  // a CR as the file's last byte stands alone
      table.saw_lone_cr = true;
      return;
    }
    // A last line without a line end is a line.
    if (size > 0 && before != LF) count_line(table, open_separators);
    table.plain = true;
  }
};

}  // namespace

TableShape survey_plain_file(int handle, std::uint64_t size, unsigned threads, std::size_t chunk,
                             void (*between)(std::uint64_t reached)) {
  SurveyWork work;
  work.handle = handle;
  work.size = size;
  work.chunk = chunk;
  work.chunks = static_cast<std::size_t>((size + chunk - 1) / chunk);
  work.slots.reset(new (std::nothrow) ShapeSlot[shape_slots]);
  if (!work.slots) return TableShape{};  // left to the line reader
  unsigned count = threads;
  if (count > work.chunks) count = static_cast<unsigned>(work.chunks);
  if (count == 0) count = 1;
  work.running.store(count);
  unsigned started = work.group.start(
      count, [&work](unsigned) { survey_worker(work); },
      [&work] {
        bump_word(work.progress);
        bump_word(work.room);
      });
  if (started == 0) work.give_up.store(true);
  work.running.fetch_sub(count - started);
  ChunkMerge merge;
  merge.table.size = size;
  bool plain_so_far = true;
  std::size_t merged = 0;
  for (;;) {
    std::uint32_t seen = work.progress.value.load();
    // Read before the merge: once no thread runs, every shape they made is
    // ready, and this merge takes them all.
    bool ended = work.running.load() == 0;
    // Every shape that is ready in order is merged and its slot freed.
    bool freed = false;
    while (merged < work.chunks && work.slots[merged % shape_slots].ready.load() == merged) {
      if (plain_so_far && !merge.add(work.slots[merged % shape_slots].shape)) {
        plain_so_far = false;
        work.give_up.store(true);
      }
      ++merged;
      freed = true;
    }
    if (freed) {
      work.merged.store(merged);
      bump_word(work.room);
    }
    if (merged == work.chunks || ended) break;
    between(static_cast<std::uint64_t>(merged) * work.chunk);
    wait_word(work.progress, seen, 10);
  }
  work.group.stop_and_join();
  if (!plain_so_far || work.give_up.load() || merged != work.chunks) {
    // What was seen still tells what kind of table this is.
    for (std::size_t i = 0; i < shape_slots; ++i) {
      std::size_t index = work.slots[i].ready.load();
      if (index != SIZE_MAX && index >= merged) merge_flags(merge.table, work.slots[i].shape);
    }
    merge.table.plain = false;
    return merge.table;
  }
  merge.finish(size);
  std::uint64_t size_after = 0;
  if (!file_size(handle, size_after) || size_after != size) merge.table.plain = false;
  return merge.table;
}

}  // namespace talquin
