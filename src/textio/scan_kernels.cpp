/*
 * Answers three questions about a byte range, each in a plain, an SSE2 and an AVX2 form: where the
 * first special byte stands (if asked, with a count of another byte before it), where the n-th
 * match is, and where a run of NUL bytes ends. The vector forms turn each block into a bit mask,
 * bit i for byte i, and read the answer from its lowest set bits or its number of set bits.
 * Whatever was counted in whole blocks is carried into the shorter loop that finishes the range.
 * Function pointer tables gather the forms into sets, and the choice at the end picks one by
 * setting and processor.
 */
#include "textio/scan_kernels.hpp"

#include <cassert>
#include <cstring>

#include "platform/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TALQUIN_X86 1
#endif

namespace talquin {
namespace {

constexpr unsigned char CR = 0x0D, LF = 0x0A, NUL = 0x00, END_MARK = 0x1A;

inline bool special_byte(unsigned char c) {
  return c == CR || c == LF || c == NUL || c == END_MARK;
}

// `separators` comes in as the count from blocks already passed, so the result covers the whole
// range and not just the tail. `count` is a template parameter, which keeps the test for it out of
// the running loop.
template <bool count>
LineScan scan_tail(const char* from, const char* to, unsigned char counted,
                   std::size_t separators) {
  while (from < to && !special_byte(static_cast<unsigned char>(*from))) {
    // Both sides are promoted to int, so without the cast a counted byte of 0x80 or above would
    // never match where char is signed.
    if (count) separators += static_cast<unsigned char>(*from) == counted;
    ++from;
  }
  return LineScan{from, separators};
}

const char* nth_tail(const char* from, const char* to, unsigned char byte, std::size_t n) {
  assert(n >= 1);
  for (; from < to; ++from) {
    // `n` goes down only on a match, because && skips the decrement for other bytes.
    if (static_cast<unsigned char>(*from) == byte && --n == 0) return from;
  }
  return nullptr;
}

const char* nul_tail(const char* from, const char* to) {
  while (from < to && *from == '\0') ++from;
  return from;
}

#if TALQUIN_X86
// The n-th set bit of a mask that has at least n of them (with n = 0 the
// loop below would run for ever).
inline unsigned nth_bit(unsigned mask, std::size_t n) {
  // Each `mask &= mask - 1` clears the lowest set bit, so n - 1 rounds leave the wanted one
  // lowest. With mask 0b101100 and n = 2, one round gives 0b101000 and the answer is 3.
  assert(n >= 1 && n <= static_cast<std::size_t>(__builtin_popcount(mask)));
  while (--n > 0) mask &= mask - 1;
  return static_cast<unsigned>(__builtin_ctz(mask));
}

const char* nth_sse2(const char* from, const char* to, unsigned char byte, std::size_t n) {
  assert(n >= 1);
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  // Comparing the distance, not `from + 16`, keeps the load inside the range and forms no pointer
  // beyond `to`.
  while (to - from >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    std::size_t found = static_cast<std::size_t>(__builtin_popcount(mask));
    // Subtracting happens only when found < n, so n stays at least 1, as nth_bit and the tail
    // require. For n = 5 and blocks with 3 and 4 matches, the second block is asked for its 2nd
    // match.
    if (found >= n) return from + nth_bit(mask, n);
    n -= found;
    from += 16;
  }
  return nth_tail(from, to, byte, n);
}

// The target attribute allows AVX2 and popcnt instructions in this function alone, so it may be
// called only on a processor that has them.
__attribute__((target("avx2,popcnt"))) const char* nth_avx2(const char* from, const char* to,
                                                            unsigned char byte, std::size_t n) {
  assert(n >= 1);
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
  while (to - from >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)));
    std::size_t found = static_cast<std::size_t>(_mm_popcnt_u32(mask));
    if (found >= n) return from + nth_bit(mask, n);
    n -= found;
    from += 32;
  }
  return nth_sse2(from, to, byte, n);
}

template <bool count>
LineScan scan_sse2(const char* from, const char* to, unsigned char counted) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
  const __m128i nul = _mm_setzero_si128();
  const __m128i mark = _mm_set1_epi8(static_cast<char>(END_MARK));
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(counted));
  std::size_t separators = 0;
  while (to - from >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, mark)));
    unsigned special = static_cast<unsigned>(_mm_movemask_epi8(hits));
    unsigned semis =
        count ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))) : 0;
    if (special != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(special));
      // Only matches before the stop count: with at = 5 the mask is 0x1F, which keeps bytes 0 to
      // 4. With at = 0 it is 0 and nothing is added.
      if (count)
        separators += static_cast<std::size_t>(__builtin_popcount(semis & ((1u << at) - 1)));
      return LineScan{from + at, separators};
    }
    if (count) separators += static_cast<std::size_t>(__builtin_popcount(semis));
    from += 16;
  }
  return scan_tail<count>(from, to, counted, separators);
}

template <bool count>
__attribute__((target("avx2,popcnt"))) LineScan scan_avx2(const char* from, const char* to,
                                                          unsigned char counted) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(CR));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(LF));
  const __m256i nul = _mm256_setzero_si256();
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(END_MARK));
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(counted));
  std::size_t separators = 0;
  while (to - from >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    __m256i hits = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf)),
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, nul), _mm256_cmpeq_epi8(bytes, mark)));
    unsigned special = static_cast<unsigned>(_mm256_movemask_epi8(hits));
    unsigned semis =
        count ? static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted))) : 0;
    if (special != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(special));
      if (count) separators += static_cast<std::size_t>(_mm_popcnt_u32(semis & ((1u << at) - 1)));
      return LineScan{from + at, separators};
    }
    if (count) separators += static_cast<std::size_t>(_mm_popcnt_u32(semis));
    from += 32;
  }
  // scan_sse2 starts its own count at zero, so the total of the 32-byte blocks is added
  // afterwards; `stop` is already right.
  LineScan rest = scan_sse2<count>(from, to, counted);
  rest.counted += separators;
  return rest;
}

const char* skip_nul_sse2(const char* from, const char* to) {
  const __m128i nul = _mm_setzero_si128();
  while (to - from >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nul)));
    // ~zero also has its upper 16 bits set, but a non-NUL byte in the block gives a lower one, so
    // the result stays below 16. With zero = 0x0007 the answer is byte 3.
    if (zero != 0xFFFFu) return from + __builtin_ctz(~zero);
    from += 16;
  }
  return nul_tail(from, to);
}

// A sparse file's hole is many blocks of NUL bytes: four vectors are tested
// together, and only a group that holds some other byte is looked at closely.
__attribute__((target("avx2"))) const char* skip_nul_avx2(const char* from, const char* to) {
  while (to - from >= 128) {
    const __m256i* at = reinterpret_cast<const __m256i*>(from);
    __m256i any =
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
    // The OR shows only that some byte of the 128 is not NUL, not which. `from` stays at the
    // group's start, and the 32-byte loop below finds the place within four steps.
    if (!_mm256_testz_si256(any, any)) break;
    from += 128;
  }
  const __m256i nul = _mm256_setzero_si256();
  while (to - from >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    unsigned zero = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, nul)));
    if (zero != 0xFFFFFFFFu) return from + __builtin_ctz(~zero);
    from += 32;
  }
  return skip_nul_sse2(from, to);
}

#endif

template <bool count>
LineScan scan_byte_loop(const char* from, const char* to, unsigned char counted) {
  return scan_tail<count>(from, to, counted, 0);
}

// clang-format off
const ScanKernels byte_loop_kernels = {
    ScanKernel::ByteLoop, "plain", scan_byte_loop<false>, scan_byte_loop<true>, nth_tail, nul_tail};
#if TALQUIN_X86
const ScanKernels sse2_kernels = {
    ScanKernel::Sse2, "sse2", scan_sse2<false>, scan_sse2<true>, nth_sse2, skip_nul_sse2};
const ScanKernels avx2_kernels = {
    ScanKernel::Avx2, "avx2", scan_avx2<false>, scan_avx2<true>, nth_avx2, skip_nul_avx2};
#endif
// clang-format on

}  // namespace

bool scan_kernel_runs_here(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::ByteLoop: return true;
#if TALQUIN_X86
    case ScanKernel::Sse2: return cpu_runs_sse2();
    case ScanKernel::Avx2: return cpu_runs_avx2();
#else
    default: return false;
#endif
  }
  return false;
}

const ScanKernels& scan_kernels(ScanKernel kernel) {
  switch (kernel) {
#if TALQUIN_X86
    case ScanKernel::Sse2: return sse2_kernels;
    case ScanKernel::Avx2: return avx2_kernels;
#endif
    // Without the x86 sets every kind gets the byte loop, whose name is "plain", so a setting of
    // "sse2" then matches no name and falls through to the default choice.
    default: return byte_loop_kernels;
  }
}

ScanKernel choose_scan_kernel(const char* setting) {
  if (setting) {
    // The word must match a name exactly, including case, and the set must run here; otherwise the
    // setting is passed over without any message.
    for (ScanKernel kernel : all_scan_kernels) {
      if (std::strcmp(setting, scan_kernels(kernel).name) == 0 && scan_kernel_runs_here(kernel)) {
        return kernel;
      }
    }
  }
  ScanKernel best = ScanKernel::ByteLoop;
  // The last set that runs wins, so this relies on all_scan_kernels being ordered from slowest to
  // fastest.
  for (ScanKernel kernel : all_scan_kernels) {
    if (scan_kernel_runs_here(kernel)) best = kernel;
  }
  return best;
}

}  // namespace talquin
