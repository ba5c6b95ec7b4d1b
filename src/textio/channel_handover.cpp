// A result file handed over to the threads of the record pass and taken
// back. While it is handed over, the channel's block keeps the bytes that
// waited in it (the threads write them first) and nothing else uses it. The
// old contents of the file are written over, as the block writer writes
// over them, and cut off behind the new ones when the channel closes (or
// drops) the file.
#include <algorithm>

#include "runend/reports.hpp"
#include "textio/channel_errors.hpp"
#include "textio/channels.hpp"
#include "textio/file_channel.hpp"

namespace talquin {

bool can_hand_over(ChannelNumber number) {
  FileChannel* channel = find_channel(number);
  return channel && channel->mode == ChannelMode::Writing && channel->regular &&
         !channel->given_up && !channel->handed_over;
}

bool hand_over_for_spread_writing(ChannelNumber number, SpreadFile& file) {
  if (!can_hand_over(number)) return false;
  FileChannel* channel = find_channel(number);
  channel->handed_over = true;
  file.handle = channel->handle;
  file.start = channel->written;
  file.prefix = TextView(channel->buffer.get(), channel->position);
  return true;
}

void take_back_unwritten(ChannelNumber number) {
  FileChannel* channel = find_channel(number);
  if (!channel || !channel->handed_over) return;
  channel->handed_over = false;
  // Whatever of the prefix the threads wrote beyond the old contents goes
  // again: the file takes the room it took before.
  cut_file(channel->handle, std::max(channel->old_size, channel->written));
}

void take_back_written(ChannelNumber number, std::uint64_t length) {
  FileChannel* channel = find_channel(number);
  if (!channel || !channel->handed_over) return;
  channel->handed_over = false;
  channel->position = 0;
  channel->written = length;
  set_file_offset(channel->handle, length);
}

void take_back_as_block_writer(ChannelNumber number, std::uint64_t length, CallSite site) {
  FileChannel* channel = find_channel(number);
  if (!channel || !channel->handed_over) return;
  channel->handed_over = false;
  // One block writer that has written `length` bytes has put its whole
  // blocks into the file and keeps the rest in its block; a full block goes
  // only when a byte follows it, so a last block that is just full still
  // waits. The rest is read back into the block. A file that may not be
  // read (its channel writes only) keeps all its bytes, and the blocks go on
  // from there.
  std::uint64_t flushed = length == 0 ? 0 : (length - 1) / write_block * write_block;
  if (flushed < channel->written) flushed = channel->written;
  std::size_t waiting = static_cast<std::size_t>(length - flushed);
  IoAnswer answer;
  if (waiting > 0 && !read_back(channel->handle, channel->buffer.get(), waiting, flushed, answer)) {
    flushed = length;
    waiting = 0;
  } else {
    // The threads' bytes beyond the whole blocks and the old contents take
    // room that one writer's would not (a disk the result files share).
    cut_file(channel->handle, std::max(channel->old_size, flushed));
  }
  channel->written = flushed;
  channel->position = 0;
  set_file_offset(channel->handle, flushed);
  if (waiting == 0) return;
  if (answer.reason != FileReason::None) report_failure(read_error(answer.reason), site);
  if (answer.done != waiting) report_failure(read_error(FileReason::DeviceFault), site);
  channel->position = waiting;
}

}  // namespace talquin
