#pragma once
// The checker's files, each under its own channel.
#include <cstddef>
#include <cstdint>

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

// The three files of the record pass, by place: the log, the kept file and
// the rejected file (channels 2, 3, 4).
inline constexpr std::size_t record_files = 3;
inline constexpr ChannelNumber record_file_channels[record_files] = {log_channel, kept_channel,
                                                                     rejected_channel};
inline std::size_t file_place(ChannelNumber channel) {
  return static_cast<std::size_t>(channel - log_channel);
}

// A length of each of the record pass's files, by place.
struct FileSizes {
  std::uint64_t bytes[record_files] = {0, 0, 0};

  void add(const FileSizes& more) {
    for (std::size_t i = 0; i < record_files; ++i) bytes[i] += more.bytes[i];
  }
};

}  // namespace talquin
