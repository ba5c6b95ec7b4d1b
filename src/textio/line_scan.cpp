#include "textio/line_scan.hpp"

#include <atomic>
#include <cassert>
#include <cstdlib>

#include "textio/scan_kernels.hpp"

namespace talquin {
namespace {

// The kernel set is chosen at the first scan, not at static start-up: the
// setting in the environment is read by then, and a test can look at which
// set was taken. Each function below calls through a pointer that first
// holds a chooser; the chooser puts the chosen set's kernels in all four
// pointers, so that every later call costs one load and one indirect call,
// as a choice made at start-up does. (Relaxed atomics, because two threads
// could make the first scan together; they choose the same set.)
using Scan = LineScan (*)(const char*, const char*, unsigned char);
using Nth = const char* (*)(const char*, const char*, unsigned char, std::size_t);
using Skip = const char* (*)(const char*, const char*);

LineScan choose_then_scan(const char* from, const char* to, unsigned char counted);
LineScan choose_then_scan_counting(const char* from, const char* to, unsigned char counted);
const char* choose_then_find_nth(const char* from, const char* to, unsigned char byte,
                                 std::size_t n);
const char* choose_then_skip_nul(const char* from, const char* to);

std::atomic<Scan> g_line_scan{choose_then_scan};
std::atomic<Scan> g_counting_scan{choose_then_scan_counting};
std::atomic<Nth> g_nth_search{choose_then_find_nth};
std::atomic<Skip> g_nul_skip{choose_then_skip_nul};

const ScanKernels& chosen_kernels() {
  // TALQUIN_SCAN=plain|sse2|avx2 lets the tests run the line reader on each
  // set; without it (and for a set this processor lacks) the fastest is taken.
  static const ScanKernels& chosen = []() -> const ScanKernels& {
    const ScanKernels& kernels = scan_kernels(choose_scan_kernel(std::getenv("TALQUIN_SCAN")));
    g_line_scan.store(kernels.scan, std::memory_order_relaxed);
    g_counting_scan.store(kernels.scan_counting, std::memory_order_relaxed);
    g_nth_search.store(kernels.find_nth, std::memory_order_relaxed);
    g_nul_skip.store(kernels.skip_nul, std::memory_order_relaxed);
    return kernels;
  }();
  return chosen;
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
  return g_line_scan.load(std::memory_order_relaxed)(from, to, 0);
}

LineScan scan_line_bytes_counting(const char* from, const char* to, unsigned char counted) {
  return g_counting_scan.load(std::memory_order_relaxed)(from, to, counted);
}

const char* find_nth_byte(const char* from, const char* to, unsigned char byte, std::size_t n) {
  assert(n >= 1);
  return g_nth_search.load(std::memory_order_relaxed)(from, to, byte, n);
}

const char* skip_nul_bytes(const char* from, const char* to) {
  return g_nul_skip.load(std::memory_order_relaxed)(from, to);
}

}  // namespace talquin
