// The channel table: numbered file channels (1 to 255), their opening (the
// path key: the current directory and the name in capitals, so that a
// result file cannot be opened twice under one name) and their closing
// (every file gets its last bytes before any is let go). Reading is in
// line_reader.cpp, writing in block_writer.cpp.
#include "textio/channels.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "platform/stdout.hpp"
#include "runend/finish_run.hpp"
#include "runend/reports.hpp"
#include "textio/channel_errors.hpp"
#include "textio/channel_guards.hpp"
#include "textio/file_channel.hpp"
#include "textio/file_failures.hpp"

namespace talquin {
namespace {

// The channels of the run; the main flow's alone (the threads of the passes
// read and write files that the main flow hands them, never a channel).
struct Channels {
  ChannelTable table;                  // by number (1 to 255; 0 stays empty)
  std::uint64_t openings = 0;          // how many openings so far
  std::size_t read_size = read_block;  // what a reading channel asks for at each read
  bool closing_registered = false;
};
Channels g_channels;

std::string full_path(TextView name) {
  std::string path = current_directory();
  path.push_back('/');
  for (char c : name) path.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
  return path;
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

ChannelTable& channel_table() { return g_channels.table; }

FileChannel* find_channel(ChannelNumber number) {
  if (number < 1 || number > 255) return nullptr;
  return g_channels.table[static_cast<std::size_t>(number)].get();
}

FileChannel& channel_for(ChannelNumber number, ChannelMode mode, CallSite site) {
  FileChannel* channel = find_channel(number);
  if (!channel) report_failure(bad_name_or_number, site);
  if (channel->mode != mode) report_failure(bad_mode, site);
  return *channel;
}

// Takes the channel out of the table and closes its file, whatever happens;
// returns the system's answer to the closing.
IoAnswer drop_channel(FileChannel& channel) {
  std::unique_ptr<FileChannel> owned =
      std::move(g_channels.table[static_cast<std::size_t>(channel.number)]);
  // Bytes of the file's old contents, or of another thread's writing past
  // what the file now holds, go.
  IoAnswer cut;
  if (owned->cut_at_close) cut = cut_file(owned->handle, owned->written);
  IoAnswer closed = close_file(owned->handle);
  return cut.reason != FileReason::None ? cut : closed;
}

void setup_channel_table(std::size_t read_size) {
  g_channels.read_size = read_size >= 1 && read_size <= read_block ? read_size : read_block;
  if (!g_channels.closing_registered) at_close(close_all_channels);
  g_channels.closing_registered = true;
}

void open_channel(ChannelNumber number, TextView name, ChannelMode mode, CallSite site) {
  if (name.empty() || number < 1 || number > 255) report_failure(bad_name_or_number, site);
  std::string path = full_path(name);
  if (find_channel(number)) report_failure(already_open, site);
  if (mode == ChannelMode::Writing) {
    for (const auto& open : g_channels.table) {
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
    answer =
        mode == ChannelMode::Reading ? open_for_reading(file_name) : open_for_writing(file_name);
    if (answer.reason != FileReason::Interrupted) break;
    after_interrupted_call();
  }
  if (answer.reason != FileReason::None) {
    note_file_failure(
        number, answer.error,
        answer.foreign_link ? FileRefusal::LinkOfAnotherUser : FileRefusal::SystemAnswer);
    report_failure(open_error(answer.reason, mode), site);
  }
  if (mode == ChannelMode::Writing) take_for_writing(answer, number, site);
  channel->number = number;
  channel->mode = mode;
  channel->handle = answer.handle;
  channel->path = std::move(path);
  channel->regular = answer.regular;
  if (mode == ChannelMode::Writing && answer.regular) {
    channel->cut_at_close = true;
    file_size(answer.handle, channel->old_size);
  }
  channel->identity = answer.identity;
  channel->opened = ++g_channels.openings;
  channel->read_size = g_channels.read_size;
  g_channels.table[static_cast<std::size_t>(number)] = std::move(channel);
}

void close_channel(ChannelNumber number, CallSite site) {
  FileChannel* channel = find_channel(number);
  if (!channel) return;
  if (channel->mode == ChannelMode::Writing) flush_channel(*channel, site);
  IoAnswer closed = drop_channel(*channel);
  if (closed.reason != FileReason::None) {
    note_file_failure(number, closed.error);
    report_failure(write_error(closed.reason), site);
  }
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
    if (channel && channel->mode == ChannelMode::Writing)
      flush_channel(*channel, CallSite::current());
  }
  count = channels_in_opening_order(numbers);
  while (count > 0) close_channel(numbers[--count]);
}

}  // namespace talquin
