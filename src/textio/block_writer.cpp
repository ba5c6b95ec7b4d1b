// The block writer of the channels: a written line is copied into the
// channel's block with its CR LF, and the block goes to the file when it is
// full and at the closing, so that one system call writes many lines. An
// existing result file keeps its old contents until the first flush, which
// writes over them: a run refused before that changes nothing. Old bytes
// that stand behind the new ones go when the channel lets the file go.
#include "textio/channels.hpp"

#include <cstring>

#include "runend/reports.hpp"
#include "textio/channel_errors.hpp"
#include "textio/file_channel.hpp"
#include "textio/file_failures.hpp"

namespace talquin {

void flush_channel(FileChannel& channel, CallSite site) {
  // A file handed over to other threads is theirs until it is taken back.
  if (channel.handed_over) return;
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
  channel.written += answer.done;
  if (answer.reason == FileReason::GivenUp) {
    channel.given_up = true;
    return;
  }
  if (answer.reason != FileReason::None) {
    // The channel leaves the table before the report, so that closing the
    // remaining channels at the end comes to an end.
    note_file_failure(channel.number, answer.error);
    drop_channel(channel);
    report_failure(write_error(answer.reason), site);
  }
}

namespace {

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

}  // namespace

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

std::uint64_t channel_length(ChannelNumber number) {
  const FileChannel* channel = find_channel(number);
  return channel && channel->mode == ChannelMode::Writing ? channel->written + channel->position
                                                          : 0;
}

void cut_channel_to(ChannelNumber number, std::uint64_t length) {
  FileChannel* channel = find_channel(number);
  if (!channel || channel->mode != ChannelMode::Writing || channel->handed_over) return;
  if (length >= channel->written) {
    const std::uint64_t waiting = length - channel->written;
    if (waiting < channel->position) channel->position = static_cast<std::size_t>(waiting);
    return;
  }
  channel->position = 0;
  if (!channel->regular) return;
  // The closing cuts the file to what the channel holds, whatever the cut
  // here answers.
  cut_file(channel->handle, length);
  channel->written = length;
  set_file_offset(channel->handle, length);
}

void write_line_bytes(ChannelNumber number, TextView lines, CallSite site) {
  put_bytes(channel_for(number, ChannelMode::Writing, site), lines.data(), lines.size(), site);
}

}  // namespace talquin
