#pragma once
// The reports' own path to standard output: the bytes of a report, the exit
// prompt and the interruption text, never through the console's items.
#include <cstddef>

namespace talquin {

void write_report_bytes(const char* bytes, std::size_t length);

}  // namespace talquin
