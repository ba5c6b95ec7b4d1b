#pragma once
// Every message number of the tool in one place: the error numbers (1-255)
// that the reports show, the texts that make up a report's place part, and
// the numbers of the stop, the interruption, the exit prompt and start-up.
// messages.cpp holds their texts.
#include <cstdint>

namespace talquin {

using MessageNumber = std::uint16_t;

// The error numbers, as report_failure takes them.
enum ErrorNumber : MessageNumber {
  bad_call = 5,
  overflow = 6,
  no_channel_room = 7,
  text_store_full = 14,
  bad_name_or_number = 52,
  not_found = 53,
  bad_mode = 54,
  already_open = 55,
  device_fault = 57,
  disk_full = 61,
  past_end = 62,
  too_many_files = 67,
  access_denied = 70,
  path_access = 75,
  path_not_found = 76,
};

// The rows above the error numbers.
inline constexpr MessageNumber unprintable_error_message = 0x10FF;
inline constexpr MessageNumber prompt_message = 0x8007;
inline constexpr MessageNumber in_message = 0x8008;
inline constexpr MessageNumber line_message = 0x800A;
inline constexpr MessageNumber module_message = 0x800B;
inline constexpr MessageNumber address_message = 0x800C;
inline constexpr MessageNumber interruption_message = 0x800D;
inline constexpr MessageNumber stop_message = 0x9006;
inline constexpr MessageNumber no_line_number_message = 0x9400;
inline constexpr MessageNumber first_startup_message = 0x9800;

}  // namespace talquin
