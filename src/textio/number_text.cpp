// The number form: a sign character, then at most seven significant digits,
// plain or in exponent notation.
//
// Both inputs, single-precision values and 64-bit counts, are first written
// as an exact binary value (mantissa times a power of two). Its exact decimal
// digits come from a small fixed-size big number, so the text is right for
// every input, with no help from the C library's conversions.
#include "textio/number_text.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "runend/step_check.hpp"
namespace talquin {
namespace {

// magnitude = mantissa * 2^exponent2
struct ExactBinary {
  bool negative;
  std::uint64_t mantissa;
  int exponent2;
};

// A single-precision value has at most 24 significant bits and a binary
// exponent of -149 to +104; a count at most 64 bits and exponent 0. The
// widest number kept is a 64-bit mantissa times 5^149 (125 decimal digits),
// or a 64-bit mantissa times 2^104 (51 digits).
constexpr int min_exponent2 = -149;
constexpr int max_exponent2 = 104;

constexpr std::uint32_t limb_base = 1000000000;  // nine decimal digits a limb
constexpr int limb_digits = 9;
constexpr std::size_t max_limbs = 15;
constexpr std::size_t max_digits = max_limbs * limb_digits;

// A whole number in base 10^9, least significant limb first.
class BigNumber {
 public:
  explicit BigNumber(std::uint64_t value) {
    while (value != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(value % limb_base);
      value /= limb_base;
    }
  }

  // factor must stay below 2^32 so that limb * factor + carry fits 64 bits.
  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product % limb_base);
      carry = product / limb_base;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry % limb_base);
      carry /= limb_base;
    }
  }

  void multiply_by_power(std::uint32_t base, int count, std::uint32_t chunk_factor, int chunk) {
    for (; count >= chunk; count -= chunk) multiply(chunk_factor);
    std::uint32_t rest = 1;
    for (; count > 0; --count) rest *= base;
    if (rest != 1) multiply(rest);
  }

  // Writes the decimal digits (values 0 to 9, most significant first) and
  // returns their number; zero has no digits.
  std::size_t digits(std::array<std::uint8_t, max_digits>& out) const {
    std::size_t n = 0;
    for (std::size_t i = size_; i-- > 0;) {
      std::uint32_t limb = limbs_[i];
      std::array<std::uint8_t, limb_digits> group{};
      for (int d = limb_digits - 1; d >= 0; --d) {
        group[static_cast<std::size_t>(d)] = static_cast<std::uint8_t>(limb % 10);
        limb /= 10;
      }
      std::size_t first = 0;
      if (i + 1 == size_) {  // no leading zeros on the top limb
        while (first + 1 < group.size() && group[first] == 0) ++first;
      }
      for (std::size_t d = first; d < group.size(); ++d) out[n++] = group[d];
    }
    return n;
  }

 private:
  std::array<std::uint32_t, max_limbs> limbs_{};
  std::size_t size_ = 0;
};

// Keeps the first `keep` of the `count` digits, rounding half up on the
// digit behind them, and drops trailing zeros. A carry out of the first digit
// leaves the single digit 1 and raises the decimal exponent by one.
void round_half_up(std::array<std::uint8_t, max_digits>& digits, std::size_t& count,
                   int& exponent10, std::size_t keep) {
  if (count > keep) {
    const bool up = digits[keep] >= 5;
    count = keep;
    if (up) {
      std::size_t i = keep;
      while (i > 0 && digits[i - 1] == 9) {
        digits[i - 1] = 0;
        --i;
      }
      if (i == 0) {
        digits[0] = 1;
        count = 1;
        ++exponent10;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (count > 1 && digits[count - 1] == 0) --count;
}

constexpr std::size_t max_text_bytes = 13;
using NumberBytes = std::array<char, max_text_bytes + 1>;  // room for the item's blank

// Writes the text of `value` into `out` and returns its length (2 to 13).
std::size_t write_number(ExactBinary value, NumberBytes& out) {
  std::size_t len = 0;
  if (value.mantissa == 0) {
    out[len++] = ' ';
    out[len++] = '0';
    return len;
  }
  out[len++] = value.negative ? '-' : ' ';

  // Exact decimal: magnitude = whole * 10^-scale.
  BigNumber whole(value.mantissa);
  int scale = 0;
  if (value.exponent2 >= 0) {
    whole.multiply_by_power(2, value.exponent2, std::uint32_t{1} << 31, 31);
  } else {
    // m * 2^-s = m * 5^s / 10^s
    scale = -value.exponent2;
    whole.multiply_by_power(5, scale, 1220703125, 13);  // 5^13 is the largest power below 2^32
  }

  std::array<std::uint8_t, max_digits> digits{};
  std::size_t count = whole.digits(digits);
  // magnitude = 0.d1 d2 ... * 10^k
  int k = static_cast<int>(count) - scale;

  round_half_up(digits, count, k, 16);
  round_half_up(digits, count, k, 7);

  // magnitude = D * 10^e with the n digits of D; p digits stand before the point.
  const int n = static_cast<int>(count);
  const int e = k - n;
  const int p = k;
  auto digit = [&](int i) { return static_cast<char>('0' + digits[static_cast<std::size_t>(i)]); };

  if (e >= -7 && p <= 7) {
    if (e >= 0) {
      for (int i = 0; i < n; ++i) out[len++] = digit(i);
      for (int i = 0; i < e; ++i) out[len++] = '0';
    } else if (p > 0) {
      for (int i = 0; i < p; ++i) out[len++] = digit(i);
      out[len++] = '.';
      for (int i = p; i < n; ++i) out[len++] = digit(i);
    } else {
      out[len++] = '.';
      for (int i = 0; i < -p; ++i) out[len++] = '0';
      for (int i = 0; i < n; ++i) out[len++] = digit(i);
    }
  } else {
    out[len++] = digit(0);
    if (n > 1) {
      out[len++] = '.';
      for (int i = 1; i < n; ++i) out[len++] = digit(i);
    }
    const int x = p - 1;
    const int magnitude = x < 0 ? -x : x;
    out[len++] = 'E';
    out[len++] = x < 0 ? '-' : '+';
    out[len++] = static_cast<char>('0' + magnitude / 10);
    out[len++] = static_cast<char>('0' + magnitude % 10);
  }
  return len;
}

ExactBinary exact_binary(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) {
    // No count is ever infinite or NaN. So that the text still keeps its
    // form, an infinity reads as the largest finite value of its sign and a
    // NaN as zero.
    if (fraction != 0) return {false, 0, 0};
    return {negative, 0xFFFFFF, max_exponent2};
  }
  if (biased == 0) return {negative, fraction, min_exponent2};
  return {negative, fraction | 0x800000, static_cast<int>(biased) - 150};
}

ExactBinary exact_binary(Count value) {
  // Unsigned negation also gives the magnitude of the most negative count.
  const auto bits = static_cast<std::uint64_t>(value);
  return {value < 0, value < 0 ? std::uint64_t{0} - bits : bits, 0};
}

static_assert(std::numeric_limits<float>::is_iec559, "single precision must be IEEE 754 binary32");

// Whole numbers below 10,000,000 are their plain digits: the record loop
// prints one for every failing record, so they skip the exact expansion.
std::size_t write_small_count(Count value, NumberBytes& out) {
  char digits[8];
  std::size_t n = 0;
  Count magnitude = value < 0 ? -value : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  std::size_t len = 0;
  out[len++] = value < 0 ? '-' : ' ';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

// A count's text, by the short way where it gives the same digits.
std::size_t write_count(Count value, NumberBytes& out) {
  if (value > -10000000 && value < 10000000) return write_small_count(value, out);
  return write_number(exact_binary(value), out);
}

}  // namespace

Text number_text(float value) {
  NumberBytes bytes{};
  const std::size_t len = write_number(exact_binary(value), bytes);
  return make_text(TextView(bytes.data(), len));
}

Text number_text(Count value) {
  NumberBytes bytes{};
  const std::size_t len = write_count(value, bytes);
  return make_text(TextView(bytes.data(), len));
}

void print_number(Count value, ItemEnding ending) {
  // The item is built in place, so printing a number allocates nothing.
  NumberBytes bytes{};
  std::size_t len = write_count(value, bytes);
  bytes[len++] = ' ';
  print_item(TextView(bytes.data(), len), ending);
}

void print_count_line(TextView first, Count value, TextView last) {
  step_check();
  print_text(first, ItemEnding::StayOnLine);
  print_number(value, ItemEnding::StayOnLine);
  print_text(last, ItemEnding::EndLine);
}

}  // namespace talquin
