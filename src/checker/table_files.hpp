#pragma once
// The checker's files, each under its own channel.
#include "textio/channels.hpp"

namespace talquin {

inline constexpr ChannelNumber input_channel = 1;     // the table, read twice
inline constexpr ChannelNumber log_channel = 2;       // failing lines and the time stamp
inline constexpr ChannelNumber kept_channel = 3;      // header and passing lines
inline constexpr ChannelNumber rejected_channel = 4;  // failing lines
inline constexpr ChannelNumber header_channel = 5;    // the header line alone

inline constexpr TextView input_name = "TALQUIN.INP";
inline constexpr TextView log_name = "TALQUIN.LOG";
inline constexpr TextView kept_name = "TALQUIN.OUT";
inline constexpr TextView rejected_name = "TALQUIN.OUX";
inline constexpr TextView header_name = "TALQUIN.TIT";

}  // namespace talquin
