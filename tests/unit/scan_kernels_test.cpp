// Every kernel set of the line reader's scans against a plain model, as
// byte-search libraries test theirs: each byte the scans treat specially at
// every place of every range from 0 to 130 bytes, the range starting at each
// of 65 alignments, so that a vector's first and last lanes, the hand-over to
// the plain loop and the stop short of a vector all come up in each set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "textio/line_scan.hpp"
#include "textio/scan_kernels.hpp"

using namespace talquin;

namespace {

constexpr unsigned char CR = 0x0D, LF = 0x0A, NUL = 0x00, END_MARK = 0x1A, SEMICOLON = ';';

bool special(unsigned char c) { return c == CR || c == LF || c == NUL || c == END_MARK; }

// The models: the plainest loops that say what each scan answers.
LineScan model_scan(const char* from, const char* to, unsigned char counted, bool count) {
  std::size_t seen = 0;
  for (; from < to; ++from) {
    unsigned char c = static_cast<unsigned char>(*from);
    if (special(c)) break;
    if (count && c == counted) ++seen;
  }
  return LineScan{from, seen};
}

const char* model_skip(const char* from, const char* to) {
  while (from < to && *from == '\0') ++from;
  return from;
}

std::vector<ScanKernel> kernels_here() {
  std::vector<ScanKernel> here;
  for (ScanKernel kernel : all_scan_kernels) {
    if (scan_kernel_runs_here(kernel)) here.push_back(kernel);
  }
  return here;
}

// Line bytes that are no special byte: the separator, and bytes one bit away
// from a special one (0x8D and 0x8A would be CR and LF to a signed compare
// that lost the top bit). Thirteen of them, so that the pattern falls
// differently on the lanes at each alignment.
constexpr unsigned char line_bytes[] = {'a',  SEMICOLON, 0x01, 0x0B, 0x0C, 0x8D, 0x19,
                                        0x1B, SEMICOLON, 0x80, 0xFF, 0x8A, 0x9A};

constexpr std::size_t kGuard = 64;     // bytes before and after each range
constexpr std::size_t kOffsets = 65;   // alignments 0 to 64
constexpr std::size_t kLongest = 130;  // ranges of 0 to 130 bytes
constexpr unsigned char kSpecials[] = {CR, LF, NUL, END_MARK, SEMICOLON};

// A buffer whose start is 64-byte aligned, so that an offset is an alignment.
struct Buffer {
  Buffer() : storage(kGuard + kOffsets + kLongest + kGuard + 64) {
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(storage.data());
    base = storage.data() + ((64 - at % 64) % 64) + kGuard;
  }
  std::vector<char> storage;
  char* base;  // offset 0; at least kGuard bytes before it
};

std::string where(const ScanKernels& kernels, unsigned char byte, std::size_t offset,
                  std::size_t length, const std::string& layout) {
  std::ostringstream s;
  s << kernels.name << ": byte 0x" << std::hex << int{byte} << std::dec << ", " << length
    << " bytes from offset " << offset << ", " << layout;
  return s.str();
}

// The n worth trying for a range with `total` occurrences, put into `ns`:
// the first two, the middle one, the last and one past it; returns how many.
std::size_t nth_cases(std::size_t total, std::size_t (&ns)[5]) {
  std::size_t count = 0;
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, total / 2, total, total + 1}) {
    if (n >= 1 && (count == 0 || n > ns[count - 1])) ns[count++] = n;
  }
  return count;
}

}  // namespace

// The scans for the first special byte, with and without counting the
// separator, and the n-th byte search. The range is line bytes up to `at`,
// then the tested byte to its end; outside the range stands the tested byte
// too, so that a kernel reading past either end gives a wrong answer.
TEST(ScanKernels, LineByteScansAgreeWithThePlainModel) {
  const std::vector<ScanKernel> here = kernels_here();
  Buffer buffer;
  int failures = 0;
  for (unsigned char byte : kSpecials) {
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      for (std::size_t length = 0; length <= kLongest; ++length) {
        char* from = buffer.base + offset;
        char* to = from + length;
        std::memset(buffer.base - kGuard, byte, kGuard + kOffsets + kLongest + kGuard);
        for (std::size_t at = 0; at <= length && failures < 5; ++at) {
          if (at > 0) {
            from[at - 1] = static_cast<char>(line_bytes[(offset + at - 1) % sizeof line_bytes]);
          }
          const LineScan counting = model_scan(from, to, SEMICOLON, true);
          const LineScan plain{counting.stop, 0};
          const char* places[kLongest];  // of the tested byte
          std::size_t found = 0;
          for (const char* p = from; p < to; ++p) {
            if (static_cast<unsigned char>(*p) == byte) places[found++] = p;
          }
          std::size_t ns[5];
          const std::size_t tries = nth_cases(found, ns);
          for (ScanKernel kernel : here) {
            const ScanKernels& set = scan_kernels(kernel);
            const LineScan got = set.scan(from, to, SEMICOLON);
            const LineScan got_counting = set.scan_counting(from, to, SEMICOLON);
            bool right = got.stop == plain.stop && got_counting.stop == counting.stop &&
                         got_counting.counted == counting.counted;
            std::size_t wrong_n = 0;
            for (std::size_t i = 0; i < tries; ++i) {
              const std::size_t n = ns[i];
              const char* expected = n <= found ? places[n - 1] : nullptr;
              if (set.find_nth(from, to, byte, n) != expected && wrong_n == 0) wrong_n = n;
            }
            if (!right || wrong_n != 0) {
              ++failures;
              ADD_FAILURE() << where(set, byte, offset, length,
                                     "line bytes up to place " + std::to_string(at))
                            << ": stop at " << got.stop - from << " (model " << plain.stop - from
                            << "), counting stop at " << got_counting.stop - from << " with "
                            << got_counting.counted << " (model " << counting.stop - from
                            << " with " << counting.counted
                            << "), first wrong n-th search: n = " << wrong_n << " of " << found;
            }
          }
        }
      }
    }
  }
}

// The skip past NUL bytes: NUL up to `at`, then the tested byte (0x80 in
// place of NUL) and line bytes; NUL outside the range, so that reading past
// its end would run on.
TEST(ScanKernels, NulSkipAgreesWithThePlainModel) {
  const std::vector<ScanKernel> here = kernels_here();
  Buffer buffer;
  int failures = 0;
  for (unsigned char special_byte : kSpecials) {
    const unsigned char stop = special_byte == NUL ? 0x80 : special_byte;
    for (std::size_t offset = 0; offset < kOffsets; ++offset) {
      for (std::size_t length = 0; length <= kLongest; ++length) {
        char* from = buffer.base + offset;
        char* to = from + length;
        for (std::size_t at = 0; at <= length && failures < 5; ++at) {
          std::memset(buffer.base - kGuard, 0, kGuard + kOffsets + kLongest + kGuard);
          if (at < length) from[at] = static_cast<char>(stop);
          for (std::size_t i = at + 1; i < length; ++i) {
            from[i] = static_cast<char>(line_bytes[i % sizeof line_bytes]);
          }
          const char* expected = model_skip(from, to);
          for (ScanKernel kernel : here) {
            const ScanKernels& set = scan_kernels(kernel);
            const char* got = set.skip_nul(from, to);
            if (got != expected) {
              ++failures;
              ADD_FAILURE() << where(set, stop, offset, length,
                                     "NUL bytes up to place " + std::to_string(at))
                            << ": stopped at " << got - from << " instead of " << expected - from;
            }
          }
        }
      }
    }
  }
}

// The plain set runs everywhere; on x86-64 SSE2 does too, so the table above
// has met at least one vector set there. The tool asks the processor itself;
// its answer is the compiler's own feature test's.
TEST(ScanKernels, TheSetsThatRunHere) {
  EXPECT_TRUE(scan_kernel_runs_here(ScanKernel::ByteLoop));
#if defined(__x86_64__)
  EXPECT_TRUE(scan_kernel_runs_here(ScanKernel::Sse2));
#endif
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  EXPECT_EQ(scan_kernel_runs_here(ScanKernel::Sse2), __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ(scan_kernel_runs_here(ScanKernel::Avx2),
            __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0);
#endif
  for (ScanKernel kernel : all_scan_kernels) EXPECT_EQ(scan_kernels(kernel).kernel, kernel);
}

// TALQUIN_SCAN asks for a set; a word it does not know, or a set this
// processor cannot run, gives the fastest set that runs here.
TEST(ScanChoice, TheSettingOrTheFastestSetThatRunsHere) {
  const ScanKernel fastest = kernels_here().back();
  EXPECT_EQ(choose_scan_kernel(nullptr), fastest);
  EXPECT_EQ(choose_scan_kernel(""), fastest);
  EXPECT_EQ(choose_scan_kernel("AVX2"), fastest);
  EXPECT_EQ(choose_scan_kernel("sse"), fastest);
  EXPECT_EQ(choose_scan_kernel("plain "), fastest);
  EXPECT_EQ(choose_scan_kernel("plain"), ScanKernel::ByteLoop);
  for (ScanKernel kernel : all_scan_kernels) {
    EXPECT_EQ(choose_scan_kernel(scan_kernels(kernel).name),
              scan_kernel_runs_here(kernel) ? kernel : fastest)
        << scan_kernels(kernel).name;
  }
}

// The functions of line_scan.hpp use the set the run's setting chose (ctest
// runs this test with each TALQUIN_SCAN), and their answers are that set's.
TEST(ScanChoice, TheLineReaderUsesTheChosenSet) {
  const char* setting = std::getenv("TALQUIN_SCAN");
  const char text[] = "ab;cd;ef\r\n";
  const char* end = text + sizeof text - 1;
  EXPECT_EQ(scan_line_bytes(text, end).stop, text + 8);
  EXPECT_EQ(active_scan_kernel(), choose_scan_kernel(setting));
  if (setting && std::strcmp(setting, "plain") == 0) {
    EXPECT_EQ(active_scan_kernel(), ScanKernel::ByteLoop);
  }
  LineScan counting = scan_line_bytes_counting(text, end, ';');
  EXPECT_EQ(counting.stop, text + 8);
  EXPECT_EQ(counting.counted, 2u);
  EXPECT_EQ(find_nth_byte(text, end, ';', 2), text + 5);
  EXPECT_EQ(find_nth_byte(text, end, ';', 3), nullptr);
  const char nuls[] = {0, 0, 0, 'x'};
  EXPECT_EQ(skip_nul_bytes(nuls, nuls + 4), nuls + 3);
}

// n = 0 has no answer; in a build with assertions each n-th search says so
// at once instead of looking for ever.
TEST(ScanKernelsDeathTest, NthSearchWantsAtLeastTheFirst) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#else
  const std::string bytes(100, ';');
  const char* from = bytes.data();
  const char* to = from + bytes.size();
  EXPECT_DEATH(find_nth_byte(from, to, ';', 0), "n >= 1");
  for (ScanKernel kernel : kernels_here()) {
    EXPECT_DEATH(scan_kernels(kernel).find_nth(from, to, ';', 0), "n >= 1")
        << scan_kernels(kernel).name;
  }
#endif
}
