#include "textio/channels.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/files.hpp"
#include "platform/stdout.hpp"
#include "runctl/end/finish_run.hpp"
#include "runctl/end/reports.hpp"
#include "runctl/end/step_check.hpp"
#include "textio/line_scan.hpp"

namespace talquin {
namespace {

// Blocks far larger than a disk sector (nobody can tell the difference), yet
// small enough that the reading block and the four writing blocks stay in the
// processor's cache while the system copies into and out of them: larger
// blocks measured slower.
constexpr std::size_t read_block = 1 << 16;
constexpr std::size_t write_block = 1 << 16;

constexpr unsigned char CR = 0x0D, LF = 0x0A, NUL = 0x00, END_MARK = 0x1A;

// Blocks start on a page boundary. Where the heap puts them depends on what
// was allocated before (the locale's data, for one), and the system copies
// into and out of a block that starts 16 bytes past a 32-byte boundary
// several times slower than into an aligned one.
constexpr std::align_val_t block_alignment{4096};
struct BlockDelete {
  void operator()(char* block) const { ::operator delete[](block, block_alignment); }
};
using Block = std::unique_ptr<char[], BlockDelete>;
Block new_block(std::size_t size) { return Block(new (block_alignment) char[size]); }

struct FileChannel {
  ChannelNumber number = 0;
  ChannelMode mode = ChannelMode::Reading;
  int handle = -1;
  std::string path;
  bool regular = false;
  FileIdentity identity;     // which file it is, whatever the name
  std::uint64_t opened = 0;  // the order of the openings
  Block buffer;
  std::size_t filled = 0;    // reading: bytes of buffer holding data
  std::size_t position = 0;  // reading: next byte; writing: bytes waiting
  bool more_data = true;     // reading: cleared for good at the end of the data
  bool lf_to_drop = false;   // reading: the last line's CR ended a block
  bool empty_pending = true; // writing: the file still holds its old contents
  bool given_up = false;     // writing: interrupted while the file took nothing; it gets no more
  std::string line;          // reading: a line that could not be a view
};

std::array<std::unique_ptr<FileChannel>, 256> g_channel_table;
std::uint64_t g_openings = 0;
BlockWatch g_block_watch = nullptr;

// Reading: a refusal is 70 for a lock conflict, else 75; device faults 57.
MessageNumber read_error(FileReason reason) {
  switch (reason) {
    case FileReason::Held:
    case FileReason::ReadOnlyMedium: return access_denied;
    case FileReason::DeviceFault: return device_fault;
    default: return path_access;
  }
}

MessageNumber write_error(FileReason reason) {
  switch (reason) {
    case FileReason::DiskFull: return disk_full;
    case FileReason::Held:
    case FileReason::ReadOnlyMedium: return access_denied;
    case FileReason::DeviceFault: return device_fault;
    default: return path_access;
  }
}

MessageNumber open_error(FileReason reason, ChannelMode mode) {
  switch (reason) {
    case FileReason::MissingDirectory: return path_not_found;
    case FileReason::AccessRefused: return path_access;
    case FileReason::Held:
    case FileReason::ReadOnlyMedium: return access_denied;
    case FileReason::DeviceFault: return device_fault;
    case FileReason::Missing: return not_found;
    default: return mode == ChannelMode::Reading ? not_found : too_many_files;
  }
}

FileChannel* find_channel(ChannelNumber number) {
  if (number < 1 || number > 255) return nullptr;
  return g_channel_table[static_cast<std::size_t>(number)].get();
}

FileChannel& channel_for(ChannelNumber number, ChannelMode mode, CallSite site) {
  FileChannel* channel = find_channel(number);
  if (!channel) report_failure(bad_name_or_number, site);
  if (channel->mode != mode) report_failure(bad_mode, site);
  return *channel;
}

// Takes the channel out of the table and closes its file, whatever happens;
// returns the system's answer to the closing.
FileReason drop_channel(FileChannel& channel) {
  std::unique_ptr<FileChannel> owned =
      std::move(g_channel_table[static_cast<std::size_t>(channel.number)]);
  return close_file(owned->handle);
}

// A signal while a call waits (a slow pipe as the table): its request is
// taken now (an interruption ends the run here, between two lines; the job
// going on after Ctrl+Z sets the terminal up again), then the call waits
// again.
void after_interrupted_call() { step_check(); }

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
    IoAnswer answer = read_some(channel.handle, channel.buffer.get(), read_block);
    if (answer.reason == FileReason::Interrupted) {
      after_interrupted_call();
      continue;
    }
    if (answer.reason != FileReason::None) report_failure(read_error(answer.reason), site);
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

void flush_channel(FileChannel& channel, CallSite site) {
  if (channel.empty_pending) {
    channel.empty_pending = false;
    // Only a regular file can be cut; a device such as /dev/null is written.
    if (channel.regular) {
      FileReason reason = empty_file(channel.handle);
      if (reason != FileReason::None) {
        drop_channel(channel);
        report_failure(write_error(reason), site);
      }
    }
  }
  if (channel.position == 0) return;
  if (channel.given_up) {
    channel.position = 0;
    return;
  }
  // A FIFO or a device may wait for its reader; an interruption then gives
  // up what it cannot take at once, so that neither the run nor its closing
  // waits for a reader that never reads (the console write does the same).
  IoAnswer answer =
      write_file(channel.handle, channel.buffer.get(), channel.position, !channel.regular);
  channel.position = 0;
  if (answer.reason == FileReason::GivenUp) {
    channel.given_up = true;
    return;
  }
  if (answer.reason != FileReason::None) {
    // The channel leaves the table before the report, so that closing the
    // remaining channels at the end comes to an end.
    drop_channel(channel);
    report_failure(write_error(answer.reason), site);
  }
}

void put_bytes(FileChannel& channel, const char* bytes, std::size_t length, CallSite site) {
  while (length > 0) {
    if (channel.position == write_block) flush_channel(channel, site);
    std::size_t room = write_block - channel.position;
    std::size_t piece = length < room ? length : room;
    std::memcpy(channel.buffer.get() + channel.position, bytes, piece);
    channel.position += piece;
    bytes += piece;
    length -= piece;
  }
}

std::string full_path(TextView name) {
  std::string path = current_directory();
  path.push_back('/');
  for (char c : name) path.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  return path;
}

// A run refused because another run holds one of its files: every file that
// this run has opened and not yet emptied is left as it was, so that the
// closing writes nothing into the files of the run that holds them.
void leave_unwritten_files_alone() {
  for (const auto& channel : g_channel_table) {
    if (!channel || channel->mode != ChannelMode::Writing || !channel->empty_pending) continue;
    channel->empty_pending = false;
    channel->position = 0;
  }
}

// A file opened for writing becomes the channel's only when it is no file
// that an open channel has already (under another name, through a link: the
// table itself, say) and when no other run holds it. Both are settled before
// the file is emptied or written.
void take_for_writing(const OpenAnswer& answer, CallSite site) {
  if (!answer.device) {
    for (const auto& open : g_channel_table) {
      if (open && open->identity == answer.identity) {
        close_file(answer.handle);
        report_failure(already_open, site);
      }
    }
  }
  if (answer.regular && lock_file(answer.handle) == FileReason::Held) {
    close_file(answer.handle);
    leave_unwritten_files_alone();
    report_failure(access_denied, site);
  }
}

// The open channels' numbers in the order of their openings.
std::size_t channels_in_opening_order(std::array<ChannelNumber, 255>& numbers) {
  std::size_t count = 0;
  for (ChannelNumber number = 1; number <= 255; ++number) {
    if (find_channel(number)) numbers[count++] = number;
  }
  std::sort(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(count),
            [](ChannelNumber a, ChannelNumber b) {
              return find_channel(a)->opened < find_channel(b)->opened;
            });
  return count;
}

}  // namespace

void setup_channel_table() { at_close(close_all_channels); }

void set_block_watch(BlockWatch watch) { g_block_watch = watch; }

void open_channel(ChannelNumber number, TextView name, ChannelMode mode, CallSite site) {
  if (name.empty() || number < 1 || number > 255) report_failure(bad_name_or_number, site);
  std::string path = full_path(name);
  if (find_channel(number)) report_failure(already_open, site);
  if (mode == ChannelMode::Writing) {
    for (const auto& open : g_channel_table) {
      if (open && open->path == path) report_failure(already_open, site);
    }
  }
  std::unique_ptr<FileChannel> channel;
  try {
    channel = std::make_unique<FileChannel>();
    channel->buffer = new_block(mode == ChannelMode::Reading ? read_block : write_block);
    if (mode == ChannelMode::Reading) channel->line.reserve(longest_line + 1);
  } catch (const std::bad_alloc&) {
    report_failure(no_channel_room, site);
  }
  std::string file_name(name);
  out_flush();  // an open may wait (a FIFO without its other end): nothing waits behind it
  OpenAnswer answer;
  for (;;) {
    answer = mode == ChannelMode::Reading ? open_for_reading(file_name) : open_for_writing(file_name);
    if (answer.reason != FileReason::Interrupted) break;
    after_interrupted_call();
  }
  if (answer.reason != FileReason::None) report_failure(open_error(answer.reason, mode), site);
  if (mode == ChannelMode::Writing) take_for_writing(answer, site);
  channel->number = number;
  channel->mode = mode;
  channel->handle = answer.handle;
  channel->path = std::move(path);
  channel->regular = answer.regular;
  channel->identity = answer.identity;
  channel->opened = ++g_openings;
  g_channel_table[static_cast<std::size_t>(number)] = std::move(channel);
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

void write_line(ChannelNumber number, TextView text, CallSite site) {
  FileChannel& channel = channel_for(number, ChannelMode::Writing, site);
  if (channel.position + text.size() + 2 <= write_block) {
    char* to = channel.buffer.get() + channel.position;
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\r';
    to[text.size() + 1] = '\n';
    channel.position += text.size() + 2;
    return;
  }
  put_bytes(channel, text.data(), text.size(), site);
  put_bytes(channel, "\r\n", 2, site);
}

void close_channel(ChannelNumber number, CallSite site) {
  FileChannel* channel = find_channel(number);
  if (!channel) return;
  if (channel->mode == ChannelMode::Writing) flush_channel(*channel, site);
  FileReason reason = drop_channel(*channel);
  if (reason != FileReason::None) report_failure(write_error(reason), site);
}

void close_all_channels() {
  // Every file gets its last bytes before any of them is let go (closing
  // ends its lock), and the first one opened, which another run tries
  // first, is let go last: a run that starts meanwhile is refused at its
  // first result file, or finds every file of this run complete.
  std::array<ChannelNumber, 255> numbers;
  std::size_t count = channels_in_opening_order(numbers);
  for (std::size_t i = 0; i < count; ++i) {
    FileChannel* channel = find_channel(numbers[i]);
    if (channel && channel->mode == ChannelMode::Writing) flush_channel(*channel, CallSite::current());
  }
  count = channels_in_opening_order(numbers);
  while (count > 0) close_channel(numbers[--count]);
}

}  // namespace talquin
