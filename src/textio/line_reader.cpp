// The line reader of the channels: what a line of a file is, taken from the
// reading block. A line ends at CR, and an LF right after the CR belongs to
// neither line; when the CR is a block's last byte, that LF is looked for at
// the next reading (lf_to_drop), so a block's end never changes a line. A
// line that lies whole in the block is a view into it; one that crosses a
// block's end is gathered in the channel's own line. NUL bytes are left out
// (a run of them in one vector scan), the end-of-data mark (1Ah) ends the
// data for good.
#include "textio/channels.hpp"

#include <new>

#include "platform/stdout.hpp"
#include "runctl/end/reports.hpp"
#include "textio/channel_errors.hpp"
#include "textio/file_channel.hpp"
#include "textio/file_failures.hpp"
#include "textio/line_scan.hpp"

namespace talquin {
namespace {

constexpr unsigned char CR = 0x0D, LF = 0x0A, NUL = 0x00, END_MARK = 0x1A;

BlockWatch g_block_watch = nullptr;
// What one read asks for: the whole block, unless a test has put the block
// borders a few bytes apart (set_read_block_size).
std::size_t g_read_size = read_block;

bool requests_waiting() { return g_requests_pending.load() != 0; }

bool refill(FileChannel& channel, CallSite site) {
  // A request is taken before every block, not only between lines: a line
  // may be very long (a sparse file's hole is one line of NUL bytes, which
  // the line leaves out), and an interruption must not wait for its end. A
  // step check here is where the checker's next step would take it: the
  // result files hold whole lines, as between two lines.
  step_check();
  // Console text gathered so far goes out before a read that may wait (a
  // pipe or a device); a regular file answers at once.
  if (!channel.regular) out_flush();
  for (;;) {
    if (!channel.regular) {
      // A pipe may wait long; a request that comes meanwhile is taken now.
      FileReason waited = wait_readable(channel.handle, requests_waiting);
      if (waited == FileReason::Interrupted) {
        after_interrupted_call();
        continue;
      }
    }
    IoAnswer answer = read_some(channel.handle, channel.buffer.get(), g_read_size);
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
    if (g_block_watch && answer.done > 0) g_block_watch(channel.buffer.get(), answer.done);
    if (answer.done == 0) channel.more_data = false;
    return answer.done > 0;
  }
}

// The next byte without taking it; false at the end of the data, which is
// met for good (the end-of-data mark included).
bool peek_byte(FileChannel& channel, unsigned char& byte, CallSite site) {
  if (!channel.more_data) return false;
  if (channel.position == channel.filled && !refill(channel, site)) return false;
  byte = static_cast<unsigned char>(channel.buffer[channel.position]);
  if (byte == END_MARK) {
    channel.more_data = false;
    return false;
  }
  return true;
}

// The LF after a line's ending CR belongs to neither line.
void drop_pending_lf(FileChannel& channel, CallSite site) {
  if (!channel.lf_to_drop) return;
  channel.lf_to_drop = false;
  unsigned char byte;
  if (peek_byte(channel, byte, site) && byte == LF) ++channel.position;
}

void append_to_line(FileChannel& channel, const char* bytes, std::size_t length, CallSite site) {
  if (channel.line.size() + length > longest_line) report_failure(bad_call, site);
  try {
    channel.line.append(bytes, length);
  } catch (const std::bad_alloc&) {
    report_failure(text_store_full, site);
  }
}

}  // namespace

void set_block_watch(BlockWatch watch) { g_block_watch = watch; }

void set_read_block_size(std::size_t bytes) {
  g_read_size = bytes >= 1 && bytes <= read_block ? bytes : read_block;
}

TruthValue at_end(ChannelNumber number, CallSite site) {
  FileChannel& channel = channel_for(number, ChannelMode::Reading, site);
  // Most often the next byte is in the block already.
  if (channel.position < channel.filled && !channel.lf_to_drop && channel.more_data &&
      static_cast<unsigned char>(channel.buffer[channel.position]) != END_MARK) {
    return truth_false;
  }
  drop_pending_lf(channel, site);
  unsigned char byte;
  return peek_byte(channel, byte, site) ? truth_false : truth_true;
}

namespace {

// One line from the channel; with `count`, also how often `counted` stands
// in it (the bytes are looked at once for both).
template <bool count>
TextView next_line(FileChannel& channel, unsigned char counted, Count& how_many, CallSite site) {
  drop_pending_lf(channel, site);
  unsigned char first;
  if (!peek_byte(channel, first, site)) report_failure(past_end, site);

  channel.line.clear();
  bool after_lf = false;  // an LF run: a CR directly after it is a line byte
  for (;;) {
    if (channel.position == channel.filled && !refill(channel, site)) {
      return channel.line;  // the end of the data ends the last line
    }
    const char* block = channel.buffer.get();
    const char* from = block + channel.position;
    const char* to = block + channel.filled;
    LineScan scan = count ? scan_line_bytes_counting(from, to, counted) : scan_line_bytes(from, to);
    const char* stop = scan.stop;
    if (count) how_many += static_cast<Count>(scan.counted);
    std::size_t plain = static_cast<std::size_t>(stop - from);
    if (plain > 0) after_lf = false;  // plain bytes end an LF run, also at a block's end
    if (stop == to) {
      append_to_line(channel, from, plain, site);
      channel.position = channel.filled;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(*stop);
    channel.position = static_cast<std::size_t>(stop - block) + 1;
    if (byte == CR && !after_lf) {
      // The LF after the CR is dropped at once when it is in the block; at
      // the block's end it is looked for at the next reading.
      if (channel.position < channel.filled) {
        if (block[channel.position] == LF) ++channel.position;
      } else {
        channel.lf_to_drop = true;
      }
      if (channel.line.empty()) {
        // The common case: the whole line lies in the block, untouched.
        if (plain > longest_line) report_failure(bad_call, site);
        return TextView(from, plain);
      }
      append_to_line(channel, from, plain, site);
      return channel.line;
    }
    append_to_line(channel, from, plain, site);
    switch (byte) {
      case CR:  // directly after an LF run: part of the line
        append_to_line(channel, stop, 1, site);
        after_lf = false;
        break;
      case LF:
        append_to_line(channel, stop, 1, site);
        after_lf = true;
        break;
      case NUL: {  // left out, with the whole run of NUL bytes it begins
        const char* after = stop + 1;
        if (after < to && *after == '\0') after = skip_nul_bytes(after, to);
        channel.position = static_cast<std::size_t>(after - block);
        after_lf = false;
        break;
      }
      default:  // the end-of-data mark: met again at the same place
        channel.position -= 1;
        channel.more_data = false;
        return channel.line;
    }
  }
}

}  // namespace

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

ChannelFile channel_file(ChannelNumber number) {
  FileChannel* channel = find_channel(number);
  if (!channel) return ChannelFile{};
  return ChannelFile{channel->handle, channel->regular};
}

bool next_line_offset(ChannelNumber number, std::uint64_t& offset) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Reading || !channel->regular ||
      !channel->more_data || channel->lf_to_drop) {
    return false;
  }
  std::uint64_t read_up_to = 0;
  if (!file_offset(channel->handle, read_up_to) ||
      read_up_to < channel->filled - channel->position) {
    return false;
  }
  offset = read_up_to - (channel->filled - channel->position);
  return true;
}

void read_from_offset(ChannelNumber number, std::uint64_t offset) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Reading) return;
  channel->filled = 0;
  channel->position = 0;
  channel->lf_to_drop = false;
  channel->more_data = true;
  channel->line.clear();
  set_file_offset(channel->handle, offset);
}

}  // namespace talquin
