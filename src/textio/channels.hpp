#pragma once
// Numbered file channels (1 to 255) and what a line of a file is. The
// channel table is channels.cpp, the line reader line_reader.cpp, the block
// writer block_writer.cpp.
#include "textio/channel_types.hpp"
#include "textio/text.hpp"

namespace talquin {

// Registers close_all_channels as the run's closing action.
void setup_channel_table();

void open_channel(ChannelNumber number, TextView name, ChannelMode mode,
                  CallSite site = CallSite::current());
TruthValue at_end(ChannelNumber number, CallSite site = CallSite::current());
Text read_line(ChannelNumber number, CallSite site = CallSite::current());
// The same line as a view into the channel; valid until the channel's next
// operation.
TextView read_line_view(ChannelNumber number, CallSite site = CallSite::current());
// The same, and how often `counted` stands in the line.
TextView read_line_counting(ChannelNumber number, unsigned char counted, Count& how_many,
                            CallSite site = CallSite::current());
void write_line(ChannelNumber number, TextView text, CallSite site = CallSite::current());
void close_channel(ChannelNumber number, CallSite site = CallSite::current());
void close_all_channels();

// For tests: from now on every read of a channel asks for `bytes` (1 to
// 65536) instead of a whole 64 KiB block, so that a table of a few dozen
// bytes crosses many block borders; 0 restores the whole block. The tool
// itself never calls it.
void set_read_block_size(std::size_t bytes);

// Lines that end in CR LF already, as bytes: the same bytes reach the file,
// at the same moments, as write_line of each line would bring them there.
void write_line_bytes(ChannelNumber number, TextView lines, CallSite site = CallSite::current());

// What the passes on several threads need of a reading channel: its file,
// and where in the file its next line begins.
struct ChannelFile {
  int handle = -1;
  bool regular = false;
};
ChannelFile channel_file(ChannelNumber number);
// The file offset of the channel's next byte; false when the channel stands
// where that is not a plain line start (an LF still to be dropped, the end).
bool next_line_offset(ChannelNumber number, std::uint64_t& offset);
// The channel reads on from `offset`, a line start, as if it had read every
// byte before it.
void read_from_offset(ChannelNumber number, std::uint64_t offset);

}  // namespace talquin
