// A result file handed over to the threads of the record pass and taken
// back. While it is handed over, the channel's block keeps the bytes that
// waited in it (the threads write them first) and nothing else uses it. The
// old contents of the file are written over, not emptied first, and cut off
// behind the new ones when the channel closes (or drops) the file.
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
  channel->handed_unemptied = channel->empty_pending;
  channel->handed_old_size = 0;
  if (channel->empty_pending) file_size(channel->handle, channel->handed_old_size);
  channel->empty_pending = false;
  channel->cut_at_close = true;
  file.handle = channel->handle;
  file.start = channel->written;
  file.prefix = TextView(channel->buffer.get(), channel->position);
  return true;
}

void take_back_unwritten(ChannelNumber number) {
  FileChannel* channel = find_channel(number);
  if (!channel || !channel->handed_over) return;
  channel->handed_over = false;
  // Whatever of the prefix the threads wrote goes again: the file stands as
  // the block writer left it, its old contents' room and all.
  if (channel->handed_unemptied) {
    if (cut_file(channel->handle, channel->handed_old_size).reason == FileReason::None) {
      channel->empty_pending = true;
    }
  } else {
    cut_file(channel->handle, channel->written);
  }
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
  } else if (channel->handed_unemptied && flushed == 0) {
    // The block writer would not have emptied the file yet: it holds as
    // many bytes as before the threads wrote (a disk that the result files
    // share then has the room it had), and the first flush empties it.
    if (cut_file(channel->handle, channel->handed_old_size).reason == FileReason::None) {
      channel->empty_pending = true;
      channel->cut_at_close = false;
    }
  } else {
    // Nothing stands behind the whole blocks: the bytes that the threads
    // wrote beyond them take no room that one writer's would not.
    if (cut_file(channel->handle, flushed).reason == FileReason::None) {
      channel->cut_at_close = false;
    }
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
