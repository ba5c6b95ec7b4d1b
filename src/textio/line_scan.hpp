#pragma once
// The inner scan of line reading: the first byte that is not plain line text
// (CR, LF, NUL or the end-of-data mark), and on request how often a given
// byte (not one of those four) stands before it. Whole vectors of bytes are
// tested at once, with AVX2 where the processor has it and SSE2 otherwise:
// the kernel set is chosen at the first call (scan_kernels.hpp), and
// TALQUIN_SCAN=plain|sse2|avx2 in the environment asks for one.
#include <cstddef>

#include "textio/scan_stop.hpp"

namespace talquin {

LineScan scan_line_bytes(const char* from, const char* to);

// The n-th (n >= 1) occurrence of `byte` in [from, to), or nullptr.
const char* find_nth_byte(const char* from, const char* to, unsigned char byte, std::size_t n);
LineScan scan_line_bytes_counting(const char* from, const char* to, unsigned char counted);

// The first byte in [from, to) that is not NUL, or `to`: a run of NUL bytes,
// which a line leaves out, is passed over a vector at a time.
const char* skip_nul_bytes(const char* from, const char* to);

}  // namespace talquin
