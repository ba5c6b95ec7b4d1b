#pragma once
// What a scan of line bytes answers, for the scans (line_scan.hpp) and the
// kernels behind them (scan_kernels.hpp) alike.
#include <cstddef>

namespace talquin {

struct LineScan {
  const char* stop;     // the first special byte, or the end of the range
  std::size_t counted;  // the counted byte's occurrences in [from, stop)
};

}  // namespace talquin
