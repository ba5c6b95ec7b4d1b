#pragma once
// The words of the channels: a channel's number and mode, the truth value of
// at_end, the block watch, the longest line.
#include <cstddef>
#include <cstdint>

namespace talquin {

enum class ChannelMode { Reading, Writing };
using ChannelNumber = int;
using TruthValue = std::int16_t;  // -1 true, 0 false
inline constexpr TruthValue truth_true = -1;
inline constexpr TruthValue truth_false = 0;

// Called with every block read from a reading channel, before its lines are
// taken from it; none when the channel is opened. The checker's progress and
// its look at the table's line ends come this way.
using BlockWatch = void (*)(const char* bytes, std::size_t length);
// The open reading channel's watch from now on.
void set_block_watch(ChannelNumber number, BlockWatch watch);

// Bytes of a line at most; one more is error 5.
inline constexpr std::size_t longest_line = 32766;

}  // namespace talquin
