#include "checker/parallel_records.hpp"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "checker/fields.hpp"
#include "checker/parallel_work.hpp"
#include "checker/progress.hpp"
#include "checker/table_files.hpp"
#include "platform/files.hpp"
#include "platform/terminal.hpp"
#include "platform/wait_word.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/step_check.hpp"
#include "textio/console.hpp"
#include "textio/console_capture.hpp"
#include "textio/line_scan.hpp"
#include "textio/number_text.hpp"

namespace talquin {
namespace {

constexpr unsigned char CR = 0x0D, LF = 0x0A;
// A read past a piece's end, for the rest of its last line.
constexpr std::size_t tail_step = 4096;
constexpr unsigned max_sorting_threads = 6;
// Pieces in flight. Each holds its bytes and its failing lines (12 bytes
// each, at most one for every two bytes of the piece): with 8 slots of
// 256 KiB, a table of empty lines that all fail still stays within 20 MiB.
constexpr std::size_t max_slots = 8;

// ---------------------------------------------------------------------------
// The failing-record line on the console.

struct FailingLineItems {
  Count record_number;
  TextView quoted_name;
};

void print_failing_items(const void* context) {
  const auto& items = *static_cast<const FailingLineItems*>(context);
  print_text("Line", ItemEnding::StayOnLine);
  print_number(items.record_number, ItemEnding::StayOnLine);
  print_text("doesn't contains the correct value ", ItemEnding::StayOnLine);
  print_text(items.quoted_name, ItemEnding::EndLine);
}

// The line's bytes for each count of digits, made once by the console
// itself: only the digits change from one record to the next, since where
// the items fall depends on their lengths alone. Where that cannot be made
// sure, the items are printed one by one.
class FailingLines {
 public:
  explicit FailingLines(TextView quoted_name) : quoted_name_(quoted_name) {
    if (quoted_name.size() > 4096) return;
    Count low = 1;
    for (int digits = 1; digits <= 7; ++digits, low *= 10) {
      Count high = low * 10 - 1;
      Text a, b;
      FailingLineItems items_a{digits == 1 ? 1 : low, quoted_name};
      FailingLineItems items_b{high, quoted_name};
      if (!capture_console_line(print_failing_items, &items_a, a, 8192) ||
          !capture_console_line(print_failing_items, &items_b, b, 8192) || a.size() != b.size()) {
        continue;
      }
      std::size_t first = 0;
      while (first < a.size() && a[first] == b[first]) ++first;
      std::size_t last = a.size();
      while (last > first && a[last - 1] == b[last - 1]) --last;
      std::string low_digits = std::to_string(items_a.record_number);
      std::string high_digits = std::to_string(high);
      if (last - first != static_cast<std::size_t>(digits) ||
          a.compare(first, last - first, low_digits) != 0 ||
          b.compare(first, last - first, high_digits) != 0) {
        continue;
      }
      shapes_[digits].bytes = a;
      shapes_[digits].digits_at = first;
      shapes_[digits].made = true;
    }
  }

  void print(Count record_number) {
    int digits = 0;
    char text[8];
    if (record_number > 0 && record_number < 10000000) {
      Count rest = record_number;
      while (rest > 0) {
        text[digits++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
    }
    if (digits == 0 || !shapes_[digits].made) {
      FailingLineItems items{record_number, quoted_name_};
      print_failing_items(&items);
      return;
    }
    Shape& shape = shapes_[digits];
    char* at = shape.bytes.data() + shape.digits_at;
    for (int i = 0; i < digits; ++i) at[i] = text[digits - 1 - i];
    send_console_bytes(shape.bytes.data(), shape.bytes.size());
  }

 private:
  struct Shape {
    bool made = false;
    Text bytes;
    std::size_t digits_at = 0;
  };
  TextView quoted_name_;
  Shape shapes_[8];
};

// ---------------------------------------------------------------------------
// Pieces: the lines that begin in one stretch of the table, read and sorted
// by a worker, written by the main flow.

struct FailingLine {
  std::uint32_t begin;   // in the piece's buffer
  std::uint32_t length;  // without the line end
  std::uint32_t index;   // the line's number in the piece, from 0
};

struct Piece {
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t filled = 0;
  std::uint64_t buffer_offset = 0;  // the file offset of buffer[0]
  bool trouble = false;             // not plain lines here: the line reader takes over
  std::uint64_t first = 0;          // the file offset of its first line
  std::uint64_t after = 0;          // the file offset after its last line's end
  std::size_t lines = 0;
  bool last_unended = false;  // its last line ends with the file, without CR LF
  std::uint64_t last_begin = 0;
  std::vector<FailingLine> failing;
  std::atomic<std::int64_t> ready{-1};    // the piece number whose results these are
  std::atomic<std::int64_t> free_for{0};  // the piece number that may be read into it next
  // Each side sleeps on the word of the one slot it waits for, so a hand-off
  // wakes only the thread that waits for it.
  WaitWord sorted;   // bumped when the results are in
  WaitWord emptied;  // bumped when the main flow has written them
};

struct RecordWork {
  int handle = -1;
  std::uint64_t start = 0;  // the first record's offset
  std::uint64_t size = 0;
  std::size_t piece_bytes = 0;
  std::int64_t pieces = 0;
  const CheckRule* rule = nullptr;
  Count column_index = 0;
  std::vector<Piece> slots;
  std::atomic<std::int64_t> next{0};
  WorkerGroup group;  // last: its threads stop before the rest goes

  std::uint64_t owned_begin(std::int64_t number) const {
    return start + static_cast<std::uint64_t>(number) * piece_bytes;
  }
  std::uint64_t owned_end(std::int64_t number) const {
    std::uint64_t end = owned_begin(number) + piece_bytes;
    return end < size ? end : size;
  }
};

// More of the table behind what the piece holds; false at the end of the
// file or of the buffer, or on a fault.
bool read_more(const RecordWork& work, Piece& piece) {
  std::uint64_t at = piece.buffer_offset + piece.filled;
  std::size_t room = piece.capacity - piece.filled;
  if (at >= work.size || room == 0) return false;
  std::size_t want = room < tail_step ? room : tail_step;
  if (work.size - at < want) want = static_cast<std::size_t>(work.size - at);
  IoAnswer answer = read_at(work.handle, piece.buffer.get() + piece.filled, want, at);
  if (answer.reason != FileReason::None || answer.done != want) return false;
  piece.filled += want;
  return true;
}

// Reads and sorts one piece. Any byte that a plain table does not hold, a
// line too long, a shorter file or a fault make it `trouble`.
void fill_piece(const RecordWork& work, Piece& piece, std::int64_t number) {
  piece.trouble = false;
  piece.lines = 0;
  piece.last_unended = false;
  piece.failing.clear();
  const std::uint64_t begin = work.owned_begin(number), end = work.owned_end(number);
  // The byte before the stretch tells whether a line begins at its start.
  piece.buffer_offset = number == 0 ? begin : begin - 1;
  std::size_t length = static_cast<std::size_t>(end - piece.buffer_offset);
  IoAnswer answer = read_at(work.handle, piece.buffer.get(), length, piece.buffer_offset);
  if (answer.reason != FileReason::None || answer.done != length) {
    piece.trouble = true;
    return;
  }
  piece.filled = length;
  char* bytes = piece.buffer.get();
  std::size_t at = static_cast<std::size_t>(begin - piece.buffer_offset);
  if (number > 0 && bytes[0] != LF) {
    const void* lf = std::memchr(bytes + at, LF, piece.filled - at);
    if (!lf) {  // a line from an earlier stretch covers all of this one
      piece.first = piece.after = end;
      return;
    }
    at = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
  }
  piece.first = piece.buffer_offset + at;
  const std::size_t owned = static_cast<std::size_t>(end - piece.buffer_offset);
  while (at < owned) {
    const std::size_t line_begin = at;
    std::size_t scanned = at;
    std::size_t line_end;
    for (;;) {
      const char* stop = scan_line_bytes(bytes + scanned, bytes + piece.filled).stop;
      scanned = static_cast<std::size_t>(stop - bytes);
      if (scanned + 1 < piece.filled) break;  // the stop byte and the one after it are here
      if (scanned < piece.filled && piece.buffer_offset + piece.filled == work.size) break;
      if (!read_more(work, piece)) break;
      if (scanned - line_begin > longest_line) break;
    }
    if (scanned == piece.filled && piece.buffer_offset + piece.filled == work.size) {
      line_end = scanned;  // the last line of the file, without a line end
      piece.last_unended = true;
      piece.last_begin = piece.buffer_offset + line_begin;
    } else if (scanned + 1 < piece.filled && static_cast<unsigned char>(bytes[scanned]) == CR &&
               static_cast<unsigned char>(bytes[scanned + 1]) == LF) {
      line_end = scanned;
    } else {
      piece.trouble = true;
      return;
    }
    if (line_end - line_begin > longest_line) {
      piece.trouble = true;
      return;
    }
    TextView line(bytes + line_begin, line_end - line_begin);
    if (record_fails(clean_field(record_field(line, work.column_index)), *work.rule)) {
      piece.failing.push_back(FailingLine{static_cast<std::uint32_t>(line_begin),
                                          static_cast<std::uint32_t>(line.size()),
                                          static_cast<std::uint32_t>(piece.lines)});
    }
    piece.lines += 1;
    at = piece.last_unended ? line_end : line_end + 2;
    if (piece.last_unended) break;
  }
  piece.after = piece.buffer_offset + at;
}

void record_worker(RecordWork& work) {
  const std::int64_t ring = static_cast<std::int64_t>(work.slots.size());
  for (;;) {
    if (!work.group.give_way_to_requests()) return;
    std::int64_t number = work.next.fetch_add(1);
    if (number >= work.pieces) return;
    Piece& piece = work.slots[static_cast<std::size_t>(number % ring)];
    for (;;) {
      std::uint32_t seen = piece.emptied.value.load();
      if (work.group.stopping()) return;
      if (piece.free_for.load() == number) break;
      wait_word(piece.emptied, seen, 20);
    }
    if (!work.group.give_way_to_requests()) return;
    try {
      fill_piece(work, piece, number);
    } catch (const std::bad_alloc&) {
      piece.trouble = true;  // the line reader takes over there
    }
    piece.ready.store(number);
    bump_word(piece.sorted);
  }
}

// ---------------------------------------------------------------------------
// The main flow's side: every line written in record order.

class PieceWriter {
 public:
  PieceWriter(const RecordSites& sites, FailingLines& console, Count& record_number,
              Count& bad_count)
      : sites_(sites), console_(console), record_number_(record_number), bad_count_(bad_count) {}

  // Writes the first `take` lines of the piece; returns the file offset
  // after the last of them.
  std::uint64_t write(const Piece& piece, std::size_t take) {
    const char* bytes = piece.buffer.get();
    const std::size_t after = static_cast<std::size_t>(piece.after - piece.buffer_offset);
    std::size_t at = static_cast<std::size_t>(piece.first - piece.buffer_offset);
    std::size_t done = 0;  // lines of the piece written
    for (const FailingLine& line : piece.failing) {
      if (line.index >= take) break;
      write_kept(piece, at, line.begin, line.index - done);
      step_check();
      console_.print(record_number_);
      TextView record_line(bytes + line.begin, line.length);
      write_line(log_channel, record_line, sites_.log_line);
      write_line(log_channel, "", sites_.log_gap);
      bad_count_ += 1;
      write_line(rejected_channel, record_line, sites_.rejected);
      record_number_ += 1;
      done = line.index + 1;
      at = line.begin + line.length + 2;
      if (at > after) at = after;  // the file's last line, without a line end
    }
    std::size_t end;
    if (take == piece.lines) {
      end = after;
    } else {
      end = at;
      for (std::size_t n = done; n < take; ++n) {
        end = static_cast<std::size_t>(
                  static_cast<const char*>(std::memchr(bytes + end, LF, piece.filled - end)) -
                  bytes) +
              1;
      }
    }
    if (at < end) write_kept(piece, at, end, take - done);
    return piece.buffer_offset + end;
  }

 private:
  // Kept lines `from` to `to` of the buffer, `count` of them.
  void write_kept(const Piece& piece, std::size_t from, std::size_t to, std::size_t count) {
    if (count == 0) return;
    step_check();
    const char* bytes = piece.buffer.get();
    std::size_t ended_to = to;
    if (piece.last_unended && piece.buffer_offset + to == piece.after) {
      ended_to = static_cast<std::size_t>(piece.last_begin - piece.buffer_offset);
    }
    if (from < ended_to)
      write_line_bytes(kept_channel, TextView(bytes + from, ended_to - from), sites_.kept);
    if (ended_to < to)
      write_line(kept_channel, TextView(bytes + ended_to, to - ended_to), sites_.kept);
    record_number_ += static_cast<Count>(count);
  }

  const RecordSites& sites_;
  FailingLines& console_;
  Count& record_number_;
  Count& bad_count_;
};

}  // namespace

void check_plain_records(const CheckRule& rule, const TableSurvey& survey, Count column_index,
                         TextView quoted_name, const RecordSites& sites, Count& record_number,
                         Count& bad_count) {
  const Count record_count = survey.line_count - 1;
  unsigned threads = parallel_threads();
  ChannelFile file = channel_file(input_channel);
  RecordWork work;
  std::uint64_t size = 0;
  if (!g_parallel_tuning.enabled || threads < 2 || !output_redirected() || !survey.shape.plain ||
      record_number > record_count || !file.regular || !file_size(file.handle, size) ||
      size != survey.shape.size || !next_line_offset(input_channel, work.start) ||
      work.start > size) {
    return;
  }
  work.handle = file.handle;
  work.size = size;
  work.piece_bytes = g_parallel_tuning.record_piece;
  work.pieces =
      static_cast<std::int64_t>((size - work.start + work.piece_bytes - 1) / work.piece_bytes);
  work.rule = &rule;
  work.column_index = column_index;
  if (work.pieces == 0) return;

  // The main flow writes; the other threads read and sort. A few keep it
  // busy: it writes a piece in about the time one thread sorts it, and more
  // threads than slots only wait.
  unsigned workers = threads - 1;
  if (workers > max_sorting_threads) workers = max_sorting_threads;
  if (static_cast<std::int64_t>(workers) > work.pieces)
    workers = static_cast<unsigned>(work.pieces);
  std::size_t ring = 2 * static_cast<std::size_t>(workers);
  if (ring < 3) ring = 3;
  if (ring > max_slots) ring = max_slots;
  if (static_cast<std::int64_t>(ring) > work.pieces) ring = static_cast<std::size_t>(work.pieces);
  std::unique_ptr<FailingLines> console;
  try {
    work.slots = std::vector<Piece>(ring);
    for (std::size_t i = 0; i < ring; ++i) {
      Piece& piece = work.slots[i];
      piece.capacity = work.piece_bytes + 1 + longest_line + 3;
      piece.buffer.reset(new char[piece.capacity]);
      // Room for every line the piece can hold, taken once: no growing
      // copies while it fills (the pages are touched only as far as used).
      piece.failing.reserve(work.piece_bytes / 2 + 2);
      piece.free_for.store(static_cast<std::int64_t>(i));
    }
    console = std::make_unique<FailingLines>(quoted_name);
  } catch (const std::bad_alloc&) {
    return;  // the line reader needs far less
  }
  PieceWriter writer(sites, *console, record_number, bad_count);
  std::uint64_t resume = work.start;  // where the next record's line begins
  unsigned started = work.group.start(
      workers, [&work](unsigned) { record_worker(work); },
      [&work] {
        for (Piece& piece : work.slots) bump_word(piece.emptied);
      });
  if (started == 0) return;
  for (std::int64_t number = 0; number < work.pieces && record_number <= record_count; ++number) {
    Piece& piece = work.slots[static_cast<std::size_t>(number) % ring];
    for (;;) {
      std::uint32_t seen = piece.sorted.value.load();
      if (piece.ready.load() == number) break;
      step_check();
      wait_word(piece.sorted, seen, 10);
    }
    if (piece.trouble) break;
    if (piece.lines == 0) {
      if (resume < work.owned_end(number)) break;  // the file changed under the threads
    } else {
      if (piece.first != resume) break;
      std::size_t take = piece.lines;
      Count left = record_count - record_number + 1;
      if (static_cast<Count>(take) > left) take = static_cast<std::size_t>(left);
      resume = writer.write(piece, take);
      progress_reached(resume);
    }
    piece.free_for.store(number + static_cast<std::int64_t>(ring));
    bump_word(piece.emptied);
  }
  work.group.stop_and_join();
  // The line reader goes on from the next record, if one is left.
  if (record_number <= record_count) read_from_offset(input_channel, resume);
}

}  // namespace talquin
