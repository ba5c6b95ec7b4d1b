// The record pass on several threads: the stretches' bodies sorted on
// workers into pieces (PiecePart: kept lines as ranges of the stretch's
// bytes, the other files' lines copied), the lines the main
// flow joins sorted into the same pieces, the pieces written by the lanes at
// their offsets (spread_writer), and each piece's failing lines shown on the
// console once every lane has written it. The copies of the pieces in
// flight share a bounded room (CopyRoom), within what a memory limit leaves.
#include "checker/record_threads.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "checker/fields.hpp"
#include "checker/piece_output.hpp"
#include "checker/progress.hpp"
#include "checker/spread_writer.hpp"
#include "checker/stretch_pass.hpp"
#include "checker/table_files.hpp"
#include "platform/files.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"
#include "textio/file_failures.hpp"

namespace talquin {
namespace {

// What the pieces of one pass hold: a lane for each result file or one for
// all, the ring's slots and stretches, and the room the copies may take.
struct PieceRoom {
  std::size_t lanes = 1;
  std::size_t slots = 0;
  std::size_t stretch_bytes = 0;
  std::size_t copies = 0;
};

// The room that the pieces' copies may hold touched together. A table of
// short lines that all fail takes some seven bytes of copies for each of its
// bytes: beyond this room only the stretch the main flow waits for goes on
// (so the run's memory stays bounded on any table), the others wait, and a
// piece that is done gives back what its copies touched beyond a few pages.
// Below half of it, nothing is given back: the next stretch touches the same
// pages. Half of it holds the copies of a whole ring of pieces whose lines
// are all copied (a lone CR's line needs its CR LF), so that such a table
// takes no new pages for each piece.
class CopyRoom {
 public:
  static constexpr std::size_t most = std::size_t{16} << 20;  // without a memory limit
  static constexpr std::size_t step = std::size_t{64} << 10;  // charged this much at a time
  // What each copy of a piece keeps touched when room is given back.
  static constexpr std::size_t kept = std::size_t{64} << 10;

  explicit CopyRoom(std::size_t limit) : limit_(limit) {}

  // The piece's copies have touched `touched` bytes, `charged` of them
  // counted so far.
  void charge(std::size_t touched, std::size_t& charged, const StretchTurn* turn) {
    if (touched < charged + step) return;
    used_.fetch_add(touched - charged);
    charged = touched;
    if (!turn) return;  // the main flow never waits
    // Room comes back, and the turn moves, only as the main flow moves on
    // (or the pass stops): the group's word tells of each.
    const WorkerGroup& group = *turn->group;
    for (;;) {
      const std::uint32_t seen = group.main_moved_seen();
      if (used_.load() <= limit_ || turn->next_to_join() || turn->stopping()) return;
      group.wait_main_moved(seen);
    }
  }
  // A piece is done: above half the room, its pages beyond a few go back.
  template <typename GiveBack>
  void piece_done(std::size_t& charged, GiveBack give_back) {
    if (used_.load() <= limit_ / 2) return;
    const std::size_t touched = give_back();
    if (touched >= charged) return;
    used_.fetch_sub(charged - touched);
    charged = touched;
  }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

// The lines of a stretch's body, sorted on a worker into the piece's part.
// A line that stands whole in the table's bytes with CR LF behind it is a
// range of them; any other is copied with CR LF.
struct BodyLines {
  PiecePart& part;
  const PiecePart& joined;  // the same piece's other part, for the room both take
  const RecordRule& rule;
  const RecordSites& sites;
  CopyRoom& room;
  std::size_t& charged;
  const StretchTurn& turn;
  const char* stretch_end;     // the end of the stretch's bytes
  const char* view = nullptr;  // the line's one run, while it is one
  std::size_t length = 0;
  std::size_t copied_at = 0;
  bool copied = false;

  void begin_body(std::size_t) {}
  void copy(const char* from, std::size_t size) {
    if (!part.lines_copy().append(from, size)) part.mark_overflowed();
  }
  void add_run(const char* run, std::size_t size) {
    if (!copied && (view == nullptr || view + length == run)) {
      if (view == nullptr) view = run;
    } else {
      if (!copied) {
        copied = true;
        copied_at = part.lines_copy().size();
        if (view != nullptr) copy(view, length);
      }
      copy(run, size);
    }
    length += size;
  }
  bool end(const CutStep& step) {
    if (line_too_long(length)) return false;
    // The line and its CR LF as the table holds them: one run right before
    // the CR, and the LF after it.
    const char* cr = step.next - 1;
    const bool whole = !copied && step.end == CutEnd::Line && step.next < stretch_end &&
                       static_cast<unsigned char>(*step.next) == lf_byte &&
                       (view == nullptr || view + length == cr);
    TextView line;
    if (whole) {
      line = TextView(cr - length, length);
    } else {
      if (!copied) {
        copied_at = part.lines_copy().size();
        if (view != nullptr) copy(view, length);
      }
      copy("\r\n", 2);
      line = TextView(part.lines_copy().data() + copied_at, length);
    }
    if (!part.overflowed()) {
      part.sort(rule, sites, line, whole ? PiecePart::no_copy : copied_at);
      room.charge(part.touched() + joined.touched(), charged, &turn);
    }
    view = nullptr;
    length = 0;
    copied = false;
    return true;
  }
};

// A stretch's records: the lines the main flow joined at its start, then
// its body's.
struct Piece {
  PiecePart joined;
  PiecePart body;
  std::size_t charged = 0;  // bytes of the copy room counted for both parts
  bool with_body = false;
  Count first_record = 0;
  FileSizes at;  // each file's offset of the piece's first byte
};

class RecordWork final : public StretchWork {
 public:
  RecordWork(const RecordPass& pass, SpreadWriter& writer, const PieceRoom& room,
             const RecordsSoFar& start)
      : lanes_(room.lanes),
        pass_(pass),
        writer_(writer),
        pieces_(room.slots),
        room_(room.copies),
        placed_record_(start.next),
        committed_record_(start.next),
        committed_bad_(start.failing) {
    for (std::vector<struct iovec>& parts : lane_parts_) parts.reserve(1024);
    for (Piece& piece : pieces_) {
      // The joined lines may hold a line carried across the stretch's start.
      piece.joined.reserve(room.stretch_bytes + longest_line + 2);
      piece.body.reserve(room.stretch_bytes);
    }
  }

  Count committed_record() const { return committed_record_; }
  Count committed_bad() const { return committed_bad_; }
  Count placed_record() const { return placed_record_; }

  void scan(Stretch& stretch, unsigned slot, const StretchTurn& turn) override {
    Piece& piece = pieces_[slot];
    piece.joined.clear();
    piece.body.clear();
    const char* bytes = stretch.bytes;
    BodyLines lines{piece.body, piece.joined,  pass_.rule, pass_.sites,
                    room_,      piece.charged, turn,       bytes + stretch.filled};
    try {
      scan_stretch<false>(stretch, 0, lines);
    } catch (const std::bad_alloc&) {
      piece.body.mark_overflowed();
    }
  }

  void seen(const Stretch& stretch) override { progress_reached(stretch.offset + stretch.filled); }

  bool line(unsigned slot, TextView line, Count) override {
    PiecePart& part = pieces_[slot].joined;
    ByteStore& copy = part.lines_copy();
    const std::size_t at = copy.size();
    if (!copy.append(line.data(), line.size()) || !copy.append("\r\n", 2)) return false;
    try {
      part.sort(pass_.rule, pass_.sites, TextView(copy.data() + at, line.size()), at);
    } catch (const std::bad_alloc&) {
      return false;
    }
    Piece& piece = pieces_[slot];
    room_.charge(piece.joined.touched() + piece.body.touched(), piece.charged, nullptr);
    return !part.overflowed();
  }

  bool stretch_joined(Stretch&, unsigned slot, bool with_body) override {
    Piece& piece = pieces_[slot];
    piece.with_body = with_body;
    if (piece.joined.overflowed() || (with_body && piece.body.overflowed())) return false;
    FileSizes sizes = piece.joined.sizes();
    Count records = piece.joined.records();
    if (with_body) {
      sizes.add(piece.body.sizes());
      records += piece.body.records();
    }
    // More lines than the survey counted (the table has grown): the line
    // reader stops at the count.
    if (placed_record_ + records - 1 > pass_.record_count) return false;
    piece.first_record = placed_record_;
    placed_record_ += records;
    piece.at = writer_.place(sizes);
    return true;
  }

  // Every record before it is placed: it is record placed_record_, one line
  // after the header.
  [[noreturn]] void line_too_long() override {
    note_line_too_long(input_channel, placed_record_ + 1);
    report_failure(bad_call, pass_.sites.read);
  }

  // A lane for each file where there are cores enough, else one for all:
  // the piece's bytes for each of its files, in one write each.
  std::size_t lanes() const override { return lanes_; }

  bool lane_step(Stretch&, unsigned slot, std::size_t lane) override {
    const Piece& piece = pieces_[slot];
    std::vector<struct iovec>& parts = lane_parts_[lane];
    for (std::size_t place = lane; place < record_files; place += lanes_) {
      parts.clear();
      try {
        piece.joined.add_pieces(place, parts);
        if (piece.with_body) piece.body.add_pieces(place, parts);
      } catch (const std::bad_alloc&) {
        return false;  // one writer goes on from the piece
      }
      IoAnswer answer =
          write_pieces_at(writer_.handle(place), parts.data(), parts.size(), piece.at.bytes[place]);
      if (answer.reason != FileReason::None) return false;
    }
    return true;
  }

  // The piece is in every file: its failing records' console lines, in
  // one step (a request is taken before it), and then the files hold it for
  // certain.
  void after_lanes(Stretch&, unsigned slot) override {
    Piece& piece = pieces_[slot];
    step_check();
    show_part(piece.joined, piece.first_record, piece.at);
    FileSizes end = piece.at;
    end.add(piece.joined.sizes());
    Count next = piece.first_record + piece.joined.records();
    if (piece.with_body) {
      show_part(piece.body, next, end);
      end.add(piece.body.sizes());
      next += piece.body.records();
    }
    writer_.commit(end);
    committed_record_ = next;
    room_.piece_done(piece.charged, [&piece] {
      piece.joined.give_back_beyond(CopyRoom::kept);
      piece.body.give_back_beyond(CopyRoom::kept);
      return piece.joined.touched() + piece.body.touched();
    });
  }

  void abandon() override { writer_.end_committed(); }

 private:
  // The part's failing lines; `at` is each file's offset of its first byte.
  void show_part(const PiecePart& part, Count first, const FileSizes& at) {
    std::size_t index = 0;
    for (const PiecePart::FailingRun& run : part.failing_runs()) {
      for (std::uint32_t i = 0; i < run.count; ++i, ++index) {
        FileSizes before = at;
        before.add(part.before_failing(index, run));
        pass_.failing_line.print(first + run.first + i, before);
      }
    }
    committed_bad_ += part.failing_count();
  }

  const std::size_t lanes_;
  const RecordPass& pass_;
  SpreadWriter& writer_;
  std::vector<Piece> pieces_;
  CopyRoom room_;
  std::vector<struct iovec> lane_parts_[record_files];
  Count placed_record_;
  Count committed_record_;
  Count committed_bad_;
};

}  // namespace

void sort_on_threads(const RecordPass& pass, RecordsSoFar& so_far) {
  const PassOptions& options = pass.options;
  StretchTable table;
  table.name = "records";
  table.options = &options;
  ChannelFile file = channel_file(input_channel);
  if (so_far.next > pass.record_count) return;
  const unsigned threads = threads_for_table(options, table.name, file.regular && pass.survey.sized,
                                             pass.survey.size, options.record_stretch);
  if (threads == 0) return;
  // A lane for each result file beside the sorting threads where the cores
  // allow it; with four or five, one lane for the kept file (the largest
  // where few records fail) and one for the other two; with fewer, one lane
  // writes all three. The lanes write faster than one thread sorts, yet a
  // few sorting threads keep up with them: more would only wait for room in
  // the ring.
  PieceRoom room;
  room.lanes = threads >= 6 ? record_files : threads >= 4 ? 2 : 1;
  table.threads = threads - static_cast<unsigned>(room.lanes);
  if (!file_size(file.handle, table.size) || table.size != pass.survey.size ||
      !reading_place(input_channel, table.start)) {
    tell_way(options, table.name, "line reader: the table changed");
    return;
  }
  table.handle = file.handle;
  // What the header scan's block holds of the records: a reader alone has
  // these bytes as they were when it read them, whatever the file holds now.
  table.known = unread_block(input_channel);
  table.stretch_bytes = options.record_stretch;
  // Room for a few stretches in flight beside the one each lane writes;
  // small stretches (the test build's) want more of them to keep going.
  table.slots =
      std::clamp((std::size_t{2} << 20) / table.stretch_bytes, std::size_t{8}, std::size_t{64});
  // Under a memory limit the copies get a third of the room and the ring
  // what is left; the stretch the main flow waits for may take copies beyond
  // any room (some eleven bytes for each of its bytes, on a table of the
  // shortest failing lines), so a stretch is a sixteenth of the room at most.
  room.copies = CopyRoom::most;
  const std::uint64_t memory = pass_room(options);
  if (memory != no_memory_limit) {
    room.copies = static_cast<std::size_t>(std::min<std::uint64_t>(room.copies, memory / 3));
    if (table.stretch_bytes > memory / 16) {
      table.stretch_bytes = std::max<std::size_t>(static_cast<std::size_t>(memory / 16), 1);
    }
    const std::uint64_t ring_slots = (memory - room.copies) / table.stretch_bytes;
    if (ring_slots < table.slots) table.slots = static_cast<std::size_t>(ring_slots);
    if (table.slots < 2) {
      tell_way(options, table.name, "line reader: too little memory");
      return;
    }
  }
  room.slots = table.slots;
  room.stretch_bytes = table.stretch_bytes;
  const unsigned keep_up = static_cast<unsigned>(table.slots / 2 + 1);
  if (table.threads > keep_up) table.threads = keep_up;
  SpreadWriter writer;
  try {
    RecordWork work(pass, writer, room, so_far);
    if (!writer.begin()) {
      tell_way(options, table.name, "line reader: a result file is not regular");
      return;
    }
    StretchOutcome outcome = run_stretch_pass(table, work);
    if (outcome.end == StretchEnd::Done) {
      writer.end_placed();
      so_far = RecordsSoFar{work.placed_record(), work.committed_bad()};
      // The table ended before the survey's count: the next record is past
      // its end.
      if (so_far.next <= pass.record_count) report_failure(past_end, pass.sites.read);
      return;
    }
    writer.end_for_one_writer();
    so_far = RecordsSoFar{work.committed_record(), work.committed_bad()};
    // The next record is one line after the header: so_far.next lines before it.
    read_from(input_channel, outcome.place, so_far.next);
  } catch (const std::bad_alloc&) {
    // No room for the pieces: the line reader needs none.
    tell_way(options, table.name, "line reader: no memory for the pieces");
    writer.end_for_one_writer();
  }
}

}  // namespace talquin
