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

}  // namespace talquin
