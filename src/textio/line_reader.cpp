// The line reader of the channels: lines taken from the reading block by
// the one cutter of lines (line_cut.hpp). A line that lies whole in the block
// in one run is a view into it; one that crosses a block's end, or that the
// cutter hands over in several runs (NUL bytes left out), is gathered in the
// channel's own line. The cutter's place between two blocks is kept in the
// channel, so a block's end never changes a line.
#include <new>

#include "platform/stdout.hpp"
#include "runend/reports.hpp"
#include "runend/run_requests.hpp"
#include "runend/step_check.hpp"
#include "textio/channel_errors.hpp"
#include "textio/channels.hpp"
#include "textio/file_channel.hpp"
#include "textio/file_failures.hpp"

namespace talquin {
namespace {

bool requests_waiting() { return request_pending(); }

bool refill(FileChannel& channel, CallSite site) {
  // A request is taken before every block, not only between lines: a line
  // may be very long (a sparse file's hole is one line of NUL bytes, which
  // the line leaves out), and an interruption must not wait for its end. A
  // step check here is where the checker's next step would take it: the
  // result files hold whole lines, as between two lines.
  step_check();
  // Console text gathered so far goes out before a read that may wait (a
  // pipe or a device); a regular file answers at once, and the text goes
  // when its frame is over.
  if (!channel.regular) out_flush();
  else out_flush_when_due();
  for (;;) {
    if (!channel.regular) {
      // A pipe may wait long; a request that comes meanwhile is taken now.
      FileReason waited = wait_readable(channel.handle, requests_waiting);
      if (waited == FileReason::Interrupted) {
        after_interrupted_call();
        continue;
      }
    }
    IoAnswer answer = read_some(channel.handle, channel.buffer.get(), channel.read_size);
    if (answer.reason == FileReason::Interrupted) {
      after_interrupted_call();
      continue;
    }
    if (answer.reason != FileReason::None) {
      note_file_failure(channel.number, answer.error);
      report_failure(read_error(answer.reason), site);
    }
    channel.filled = answer.done;
    channel.position = 0;
    if (channel.watch && answer.done > 0) channel.watch(channel.buffer.get(), answer.done);
    if (answer.done == 0) channel.more_data = false;
    return answer.done > 0;
  }
}

// Whether a line can still be read: the LF after the last line's CR is
// dropped first; the end of the file and the end-of-data mark leave none.
bool line_follows(FileChannel& channel, CallSite site) {
  for (;;) {
    if (!channel.more_data || channel.cut == CutAt::DataEnd) return false;
    if (channel.position == channel.filled && !refill(channel, site)) return false;
    const char* at = channel.buffer.get() + channel.position;
    unsigned char byte = static_cast<unsigned char>(*at);
    if (channel.cut == CutAt::LineStartDropLf) {
      channel.cut = CutAt::LineStart;
      if (byte == lf_byte) {
        ++channel.position;
        continue;
      }
    }
    return byte != end_mark_byte;
  }
}

// The line being read: a view into the block while it is one run there,
// else gathered in the channel's line.
struct LineGather {
  FileChannel& channel;
  CallSite site;
  const char* view = nullptr;  // the run so far, while the line is a view
  std::size_t length = 0;
  bool gathered = false;

  void overflow() const {
    note_line_too_long(channel.number, channel.lines_known ? channel.lines_begun : 0);
    report_failure(bad_call, site);
  }

  void append(const char* bytes, std::size_t size) {
    try {
      channel.line.append(bytes, size);
    } catch (const std::bad_alloc&) {
      report_failure(text_store_full, site);
    }
  }

  void add_run(const char* bytes, std::size_t size) {
    if (line_too_long(length + size)) overflow();
    if (!gathered && (view == nullptr || view + length == bytes)) {
      if (view == nullptr) view = bytes;
    } else {
      gather();
      append(bytes, size);
    }
    length += size;
  }

  // The block is about to be read over, or the runs are not one: the line
  // so far goes into the channel's line.
  void gather() {
    if (gathered) return;
    gathered = true;
    if (view != nullptr) append(view, length);
  }

  // An empty line that was never a run points at the channel's own line, so
  // that no caller copies from a null pointer.
  TextView line() const {
    return gathered || view == nullptr ? TextView(channel.line) : TextView(view, length);
  }
};

// One line from the channel; with `count`, also how often `counted` stands
// in it (the bytes are looked at once for both).
template <bool count>
TextView next_line(FileChannel& channel, unsigned char counted, Count& how_many, CallSite site) {
  if (!line_follows(channel, site)) report_failure(past_end, site);
  channel.line.clear();
  channel.ended_by_file = false;
  ++channel.lines_begun;
  LineGather gather{channel, site};
  for (;;) {
    if (channel.position == channel.filled) {
      gather.gather();
      if (!refill(channel, site)) {
        channel.ended_by_file = true;  // the end of the file ends the last line
        return gather.line();
      }
    }
    const char* block = channel.buffer.get();
    CutStep step = cut_line<count>(
        channel.cut, block + channel.position, block + channel.filled, counted,
        [&gather](const char* bytes, std::size_t size) { gather.add_run(bytes, size); });
    if (count) how_many += static_cast<Count>(step.counted);
    channel.position = static_cast<std::size_t>(step.next - block);
    // A line ended by its CR, or by the end-of-data mark (met again at the
    // same place by the next look).
    if (step.end != CutEnd::Bytes) return gather.line();
  }
}

}  // namespace

void set_block_watch(ChannelNumber number, BlockWatch watch) {
  FileChannel* channel = find_channel(number);
  if (channel && channel->mode == ChannelMode::Reading) channel->watch = watch;
}

TruthValue at_end(ChannelNumber number, CallSite site) {
  FileChannel& channel = channel_for(number, ChannelMode::Reading, site);
  return line_follows(channel, site) ? truth_false : truth_true;
}

TextView read_line_view(ChannelNumber number, CallSite site) {
  Count none = 0;
  return next_line<false>(channel_for(number, ChannelMode::Reading, site), 0, none, site);
}

TextView read_line_counting(ChannelNumber number, unsigned char counted, Count& how_many,
                            CallSite site) {
  how_many = 0;
  return next_line<true>(channel_for(number, ChannelMode::Reading, site), counted, how_many, site);
}

Text read_line(ChannelNumber number, CallSite site) {
  return make_text(read_line_view(number, site), site);
}

bool line_ended_by_file_at(ChannelNumber number, std::uint64_t& offset) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Reading || !channel->ended_by_file ||
      !channel->regular) {
    return false;
  }
  return file_offset(channel->handle, offset);
}

ChannelFile channel_file(ChannelNumber number) {
  FileChannel* channel = find_channel(number);
  if (!channel) return ChannelFile{};
  return ChannelFile{channel->handle, channel->regular};
}

bool reading_place(ChannelNumber number, ReadingPlace& place) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Reading || !channel->regular ||
      !channel->more_data || channel->cut == CutAt::DataEnd || line_begun(channel->cut)) {
    return false;
  }
  std::uint64_t read_up_to = 0;
  if (!file_offset(channel->handle, read_up_to) ||
      read_up_to < channel->filled - channel->position) {
    return false;
  }
  place.offset = read_up_to - (channel->filled - channel->position);
  place.at = channel->cut;
  return true;
}

TextView unread_block(ChannelNumber number) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Reading) return TextView();
  return TextView(channel->buffer.get() + channel->position, channel->filled - channel->position);
}

void read_from(ChannelNumber number, ReadingPlace place, Count lines_before) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Reading) return;
  channel->cut = place.at;
  channel->ended_by_file = false;
  channel->line.clear();
  channel->lines_known = lines_before >= 0 || place.offset == 0;
  channel->lines_begun = lines_before >= 0 ? lines_before : 0;
  // The bytes that the block holds are the ones a reader alone has read.
  std::uint64_t read_up_to = 0;
  if (channel->more_data && file_offset(channel->handle, read_up_to) &&
      read_up_to >= channel->filled && place.offset >= read_up_to - channel->filled &&
      place.offset < read_up_to) {
    channel->position = static_cast<std::size_t>(place.offset - (read_up_to - channel->filled));
    return;
  }
  channel->filled = 0;
  channel->position = 0;
  channel->more_data = true;
  set_file_offset(channel->handle, place.offset);
}

}  // namespace talquin
