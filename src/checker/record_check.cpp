#include "checker/record_check.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "checker/failing_line.hpp"
#include "checker/fields.hpp"
#include "checker/line_marks.hpp"
#include "checker/piece_output.hpp"
#include "checker/progress.hpp"
#include "checker/record_sort.hpp"
#include "checker/spread_writer.hpp"
#include "checker/stretch_pass.hpp"
#include "checker/table_files.hpp"
#include "checker/table_hints.hpp"
#include "checker/worker_group.hpp"
#include "platform/files.hpp"
#include "platform/short_wait.hpp"
#include "runend/finish_run.hpp"
#include "runend/reports.hpp"
#include "runend/step_check.hpp"
#include "textio/console.hpp"
#include "textio/file_failures.hpp"
#include "textio/number_text.hpp"
#include "textio/time_stamp.hpp"

namespace talquin {
namespace {

// sort_record's sink for one writer: the console and the channels.
struct ChannelSink {
  FailingLinePrinter& failing_line;
  Count& bad_count;

  void console_failing(Count record_number) {
    FileSizes before;
    for (std::size_t i = 0; i < record_files; ++i) {
      before.bytes[i] = channel_length(record_file_channels[i]);
    }
    failing_line.print(record_number, before);
    bad_count += 1;
  }
  void line(ChannelNumber channel, TextView text, CallSite site) {
    write_line(channel, text, site);
  }
};

// The line reader's record: read from channel #1 and sorted into the
// channels.
void sort_next_record(ChannelSink& sink, const RecordRule& rule, const RecordSites& sites,
                      const TableSurvey& survey, Count record_number) {
  // A check before the reading and one after it: the reading may wait (a
  // pipe), and a pause or the printer echo asked for meanwhile must take
  // effect before this record is printed. The rest of a record's steps run
  // in a moment.
  step_check();
  TextView record_line = read_line_view(input_channel, sites.read);
  step_check();
  // A line that a shorter table's end cuts is no record: it was longer when
  // the survey counted it.
  std::uint64_t ended_at = 0;
  if (survey.sized && line_ended_by_file_at(input_channel, ended_at) && ended_at < survey.size) {
    report_failure(past_end, sites.read);
  }
  sort_record(sink, rule, sites, record_number, record_line);
}

// The room that the pieces' copies may hold touched together. A table of
// short lines that all fail takes some seven bytes of copies for each of its
// bytes: beyond this room only the stretch the main flow waits for goes on
// (so the run's memory stays bounded on any table), the others wait, and a
// piece that is done gives back what its copies touched beyond a few pages.
// Below it, nothing is given back: the next stretch touches the same pages.
class CopyRoom {
 public:
  static constexpr std::size_t most = std::size_t{8} << 20;   // without a memory limit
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
    while (used_.load() > limit_ && !turn->next_to_join() && !turn->stopping()) short_sleep(100);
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
  char* bytes;  // the stretch's
  const char* stretch_end;
  const char* view = nullptr;  // the line's one run, while it is one
  std::size_t length = 0;
  std::size_t copied_at = 0;
  bool copied = false;

  // The body's kept lines move together from its start: the bytes before it
  // are the main flow's to join.
  void begin_body(std::size_t at) { part.move_kept_lines(bytes + at, stretch_end); }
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
      const Count failing_before = part.failing_count();
      sort_record(part, rule, sites, part.records(), line);
      part.record_done();
      if (!whole && part.failing_count() != failing_before) part.lines_copy().cut_to(copied_at);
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
  RecordWork(const RecordRule& rule, const RecordSites& sites, SpreadWriter& writer,
             FailingLinePrinter& failing_line, std::size_t lanes, std::size_t slots,
             std::size_t stretch_bytes, std::size_t copy_room, Count first_record,
             Count record_count, Count bad_count)
      : lanes_(lanes),
        rule_(rule),
        sites_(sites),
        writer_(writer),
        failing_line_(failing_line),
        pieces_(slots),
        room_(copy_room),
        placed_record_(first_record),
        record_count_(record_count),
        committed_record_(first_record),
        committed_bad_(bad_count) {
    for (std::vector<struct iovec>& parts : lane_parts_) parts.reserve(1024);
    for (Piece& piece : pieces_) {
      // The joined lines may hold a line carried across the stretch's start.
      piece.joined.reserve(stretch_bytes + longest_line + 2);
      piece.body.reserve(stretch_bytes);
    }
  }

  Count committed_record() const { return committed_record_; }
  Count committed_bad() const { return committed_bad_; }
  Count placed_record() const { return placed_record_; }

  void scan(Stretch& stretch, unsigned slot, const StretchTurn& turn) override {
    Piece& piece = pieces_[slot];
    piece.joined.clear();
    piece.body.clear();
    char* bytes = stretch.bytes.get();
    BodyLines lines{piece.body, piece.joined,          rule_, sites_, room_, piece.charged, turn,
                    bytes,      bytes + stretch.filled};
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
    const Count failing_before = part.failing_count();
    try {
      sort_record(part, rule_, sites_, part.records(), TextView(copy.data() + at, line.size()));
    } catch (const std::bad_alloc&) {
      return false;
    }
    part.record_done();
    // A failing line's bytes went to the log and the rejected file.
    if (part.failing_count() != failing_before) copy.cut_to(at);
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
    if (placed_record_ + records - 1 > record_count_) return false;
    piece.first_record = placed_record_;
    placed_record_ += records;
    piece.at = writer_.place(sizes);
    return true;
  }

  // Every record before it is placed: it is record placed_record_, one line
  // after the header.
  [[noreturn]] void line_too_long() override {
    note_line_too_long(input_channel, placed_record_ + 1);
    report_failure(bad_call, sites_.read);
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
        failing_line_.print(first + run.first + i, before);
      }
    }
    committed_bad_ += part.failing_count();
  }

  const std::size_t lanes_;
  const RecordRule& rule_;
  const RecordSites& sites_;
  SpreadWriter& writer_;
  FailingLinePrinter& failing_line_;
  std::vector<Piece> pieces_;
  CopyRoom room_;
  std::vector<struct iovec> lane_parts_[record_files];
  Count placed_record_;
  const Count record_count_;
  Count committed_record_;
  Count committed_bad_;
};

// The records from `record_number` on, sorted and written by the threads
// where the table is regular and unchanged since the survey and every result
// file is regular. On return `record_number` and `bad_count` say how far
// they came, and channel #1 stands where the line reader goes on.
void sort_on_threads(const PassOptions& options, const RecordRule& rule, const RecordSites& sites,
                     FailingLinePrinter& failing_line, const TableSurvey& survey,
                     Count record_count, Count& record_number, Count& bad_count) {
  StretchTable table;
  table.name = "records";
  table.options = &options;
  ChannelFile file = channel_file(input_channel);
  if (record_number > record_count) return;
  const unsigned threads = threads_for_table(options, table.name, file.regular && survey.sized);
  if (threads == 0) return;
  // A lane for each result file beside the sorting threads where the cores
  // allow it; with few cores one lane writes all three. The lanes write
  // faster than one thread sorts, yet a few sorting threads keep up with
  // them: more would only wait for room in the ring.
  const std::size_t lanes = threads >= 6 ? record_files : 1;
  table.threads = threads - static_cast<unsigned>(lanes);
  if (!file_size(file.handle, table.size) || table.size != survey.size ||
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
  std::size_t copy_room = CopyRoom::most;
  const std::uint64_t room = pass_room(options);
  if (room != no_memory_limit) {
    copy_room = static_cast<std::size_t>(std::min<std::uint64_t>(copy_room, room / 3));
    if (table.stretch_bytes > room / 16) {
      table.stretch_bytes = std::max<std::size_t>(static_cast<std::size_t>(room / 16), 1);
    }
    const std::uint64_t ring_slots = (room - copy_room) / table.stretch_bytes;
    if (ring_slots < table.slots) table.slots = static_cast<std::size_t>(ring_slots);
    if (table.slots < 2) {
      tell_way(options, table.name, "line reader: too little memory");
      return;
    }
  }
  const unsigned keep_up = static_cast<unsigned>(table.slots / 2 + 1);
  if (table.threads > keep_up) table.threads = keep_up;
  SpreadWriter writer;
  try {
    RecordWork work(rule, sites, writer, failing_line, lanes, table.slots, table.stretch_bytes,
                    copy_room, record_number, record_count, bad_count);
    if (!writer.begin()) {
      tell_way(options, table.name, "line reader: a result file is not regular");
      return;
    }
    StretchOutcome outcome = run_stretch_pass(table, work);
    if (outcome.end == StretchEnd::Done) {
      writer.end_placed();
      record_number = work.placed_record();
      bad_count = work.committed_bad();
      // The table ended before the survey's count: the next record is past
      // its end.
      if (record_number <= record_count) report_failure(past_end, sites.read);
      return;
    }
    writer.end_for_one_writer();
    record_number = work.committed_record();
    bad_count = work.committed_bad();
    // The next record is one line after the header: record_number lines before it.
    read_from(input_channel, outcome.place, record_number);
  } catch (const std::bad_alloc&) {
    // No room for the pieces: the line reader needs none.
    tell_way(options, table.name, "line reader: no memory for the pieces");
    writer.end_for_one_writer();
  }
}

}  // namespace

void check_records(const CheckRule& rule, const TableSurvey& survey, Count column_index,
                   const PassOptions& options) {
  const Text quote(1, quote_character);
  const Text quoted_name = join_text(join_text(quote, rule.column_name), quote);
  step_check();
  write_line(log_channel, join_text(join_text("Searching for column ", quoted_name), "."));
  step_check();
  write_line(log_channel, "");

  FailingLinePrinter failing_line(quoted_name);
  watch_failing_lines();
  Count bad_count = 0;
  const Count record_count = survey.line_count - 1;
  const RecordRule record_rule{&rule, column_index};
  const RecordSites sites{
      CallSite::current(),  // a record line read
      CallSite::current(),  // the failing line in the log
      CallSite::current(),  // the empty line after it
      CallSite::current(),  // the failing line in the rejected file
      CallSite::current(),  // a passing line in the kept file
  };
  Count record_number = 1;
  ChannelSink sink{failing_line, bad_count};
  sort_on_threads(options, record_rule, sites, failing_line, survey, record_count, record_number,
                  bad_count);
  for (; record_number <= record_count; ++record_number) {
    sort_next_record(sink, record_rule, sites, survey, record_number);
  }
  end_pass();

  step_check();
  write_line(log_channel, "");
  step_check();
  Text date = date_text();
  Text time = time_text();
  write_line(log_channel, join_text(join_text(date, " "), time));
  note_record_totals(record_count, bad_count);
  print_count_line("Read:", record_count, "lines.");
  print_count_line("Not found:", bad_count, "lines.");
  step_check();
  close_all_channels();
  finish_run();
}

}  // namespace talquin
