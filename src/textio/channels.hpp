#pragma once
// Numbered file channels (1 to 255) and what a line of a file is.
#include "textio/text.hpp"

namespace talquin {

enum class ChannelMode { Reading, Writing };
using ChannelNumber = int;
using TruthValue = std::int16_t;  // -1 true, 0 false
inline constexpr TruthValue truth_true = -1;
inline constexpr TruthValue truth_false = 0;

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

// Called with every block read from a channel, before its lines are taken
// from it; none at start. The checker's progress and its look at the table's
// line ends come this way.
using BlockWatch = void (*)(const char* bytes, std::size_t length);
void set_block_watch(BlockWatch watch);

// Bytes of a line at most; one more is error 5.
inline constexpr std::size_t longest_line = 32766;

}  // namespace talquin
