#pragma once
// The size of a file by its name, for a share of it read to be told.
#include <cstdint>

namespace talquin {

// The size of a regular file, or -1 (a pipe, a device, a missing file).
std::int64_t regular_file_size(const char* name);

}  // namespace talquin
