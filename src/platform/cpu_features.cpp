#include "platform/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace talquin {

#if defined(__x86_64__) || defined(__i386__)
namespace {

struct Leaf {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Leaf `number` (subleaf 0); all zero where the processor has no such leaf.
Leaf cpu_leaf(unsigned number) {
  Leaf leaf;
  if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < number) return leaf;
  __cpuid_count(number, 0, leaf.eax, leaf.ebx, leaf.ecx, leaf.edx);
  return leaf;
}

// The register state the system saves on a switch (XCR0), where it says it
// saves any (OSXSAVE).
unsigned long long saved_state(const Leaf& first) {
  if ((first.ecx & bit_OSXSAVE) == 0) return 0;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

bool cpu_runs_sse2() {
#if defined(__x86_64__)
  return true;  // part of every x86-64 processor
#else
  return (cpu_leaf(1).edx & bit_SSE2) != 0;
#endif
}

bool cpu_runs_avx2() {
  const Leaf first = cpu_leaf(1);
  constexpr unsigned long long sse_and_ymm = 0x6;
  if ((first.ecx & bit_POPCNT) == 0 || (saved_state(first) & sse_and_ymm) != sse_and_ymm) {
    return false;
  }
  return (cpu_leaf(7).ebx & bit_AVX2) != 0;
}
#else
bool cpu_runs_sse2() { return false; }
bool cpu_runs_avx2() { return false; }
#endif

}  // namespace talquin
