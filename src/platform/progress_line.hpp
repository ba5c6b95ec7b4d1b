#pragma once
// A line on standard error that overwrites itself (CR and blanks only, no
// escape sequences), the coarse clock that paces it, and the size of the
// file whose reading it shows.
#include <cstdint>
#include <string_view>

namespace talquin {

// Milliseconds of a monotonic clock that is cheap to read (a few
// milliseconds coarse).
std::int64_t coarse_milliseconds();
// The size of a regular file, or -1 (a pipe, a device, a missing file).
std::int64_t regular_file_size(const char* name);

// Shows `text` in place of what the line shows now, cut to the width of
// standard error's terminal so that it never wraps.
void progress_show(std::string_view text);
// Blanks the line and puts the cursor at its start; nothing when it is empty.
void progress_clear();

// Writes the bytes to standard error as they are; a failed write is dropped.
void error_write(std::string_view text);

}  // namespace talquin
