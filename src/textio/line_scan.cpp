#include "textio/line_scan.hpp"

#include <atomic>
#include <cassert>
#include <cstdlib>

#include "textio/scan_kernels.hpp"

namespace talquin {
namespace {

// The kernel set is chosen at the first scan, not at static start-up: the
// setting in the environment is read by then, and a test can look at which
// set was taken. Until then the run's set is one whose kernels choose: the
// first of them to be called puts the chosen set in its place, so that
// every later call costs two loads and one indirect call. (A relaxed atomic,
// because two threads could make the first scan together; they choose the
// same set.)
LineScan choose_then_scan(const char* from, const char* to, unsigned char counted);
LineScan choose_then_scan_counting(const char* from, const char* to, unsigned char counted);
const char* choose_then_find_nth(const char* from, const char* to, unsigned char byte,
                                 std::size_t n);
const char* choose_then_skip_nul(const char* from, const char* to);

// Its kernel and name are never asked for: the chosen set's are.
constexpr ScanKernels choosing_kernels = {ScanKernel::ByteLoop, "choosing",
                                          choose_then_scan,     choose_then_scan_counting,
                                          choose_then_find_nth, choose_then_skip_nul};

// The run's kernel set: read by every scan, on every thread.
std::atomic<const ScanKernels*> g_kernels{&choosing_kernels};
static_assert(std::atomic<const ScanKernels*>::is_always_lock_free);

const ScanKernels& chosen_kernels() {
  const ScanKernels* kernels = g_kernels.load(std::memory_order_relaxed);
  if (kernels == &choosing_kernels) {
    // TALQUIN_SCAN=plain|sse2|avx2 lets the tests run the line reader on
    // each set; without it (and for a set this processor lacks) the fastest
    // is taken.
    kernels = &scan_kernels(choose_scan_kernel(std::getenv("TALQUIN_SCAN")));
    g_kernels.store(kernels, std::memory_order_relaxed);
  }
  return *kernels;
}

LineScan choose_then_scan(const char* from, const char* to, unsigned char counted) {
  return chosen_kernels().scan(from, to, counted);
}
LineScan choose_then_scan_counting(const char* from, const char* to, unsigned char counted) {
  return chosen_kernels().scan_counting(from, to, counted);
}
const char* choose_then_find_nth(const char* from, const char* to, unsigned char byte,
                                 std::size_t n) {
  return chosen_kernels().find_nth(from, to, byte, n);
}
const char* choose_then_skip_nul(const char* from, const char* to) {
  return chosen_kernels().skip_nul(from, to);
}

}  // namespace

ScanKernel active_scan_kernel() { return chosen_kernels().kernel; }

LineScan scan_line_bytes(const char* from, const char* to) {
  return g_kernels.load(std::memory_order_relaxed)->scan(from, to, 0);
}

LineScan scan_line_bytes_counting(const char* from, const char* to, unsigned char counted) {
  return g_kernels.load(std::memory_order_relaxed)->scan_counting(from, to, counted);
}

const char* find_nth_byte(const char* from, const char* to, unsigned char byte, std::size_t n) {
  assert(n >= 1);
  return g_kernels.load(std::memory_order_relaxed)->find_nth(from, to, byte, n);
}

const char* skip_nul_bytes(const char* from, const char* to) {
  return g_kernels.load(std::memory_order_relaxed)->skip_nul(from, to);
}

}  // namespace talquin
