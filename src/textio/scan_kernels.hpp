#pragma once
// The kernels behind line_scan.hpp, one set for each instruction set: the
// plain byte loop, SSE2 (16 bytes at a time) and AVX2 (32). They are the
// line reader's business alone; line_scan.cpp takes one set for the run, and
// the kernel test runs every set that this processor can run against a plain
// model, at every alignment and length that a vector loop can get wrong.
//
// Each set can be called on its own: the SSE2 kernels hand the bytes left
// over (less than a vector) to the byte loop, the AVX2 kernels theirs (less
// than 32 bytes) to the SSE2 ones, which keeps short tails fast. The kernel
// test runs every set by itself, so the SSE2 body is met in full also on a
// machine that has AVX2.
#include <cstddef>

#include "textio/scan_stop.hpp"

namespace talquin {

enum class ScanKernel { ByteLoop, Sse2, Avx2 };

struct ScanKernels {
  ScanKernel kernel;
  // "plain" (the byte loop), "sse2", "avx2": the words TALQUIN_SCAN takes
  const char* name;
  // As scan_line_bytes; `counted` is not looked at.
  LineScan (*scan)(const char* from, const char* to, unsigned char counted);
  // As scan_line_bytes_counting.
  LineScan (*scan_counting)(const char* from, const char* to, unsigned char counted);
  // As find_nth_byte: n >= 1.
  const char* (*find_nth)(const char* from, const char* to, unsigned char byte, std::size_t n);
  // As skip_nul_bytes.
  const char* (*skip_nul)(const char* from, const char* to);
};

// The kernels from the simplest to the fastest.
inline constexpr ScanKernel all_scan_kernels[] = {ScanKernel::ByteLoop, ScanKernel::Sse2,
                                                  ScanKernel::Avx2};

// Whether this processor can run the kernel set (the byte loop always).
bool scan_kernel_runs_here(ScanKernel kernel);

// The kernel set itself; only a set that runs here may be called.
const ScanKernels& scan_kernels(ScanKernel kernel);

// The set that a TALQUIN_SCAN setting asks for ("plain", "sse2", "avx2"),
// when it runs here; else (no setting, another word, a set this processor
// cannot run) the fastest that runs here.
ScanKernel choose_scan_kernel(const char* setting);

// The set that the functions of line_scan.hpp use in this run: chosen by
// TALQUIN_SCAN, read once, at their first call (or at this one's).
ScanKernel active_scan_kernel();

}  // namespace talquin
