// The number text form for arbitrary finite single-precision values and
// arbitrary counts, against a plain model built on the exact decimal digits
// of the value, and against strtod: the text reads back to the value within
// its seven digits.
//
// Input: four bytes for the bit pattern of a float, eight for a count; a
// shorter input is padded with zero bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/models.hpp"
#include "textio/number_text.hpp"

namespace {

using fuzz_model::expect_same;
using fuzz_model::expect_true;

// Keeps `keep` digits, rounding half up on the next one; a carry out of the
// first digit leaves "1" one decimal place higher. Trailing zeros go.
void round_half_up(std::string& digits, int& k, std::size_t keep) {
  if (digits.size() > keep) {
    bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      std::size_t i = keep;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits = "1";
        ++k;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// The text for a magnitude 0.<digits> * 10^k (digits exact, first one not 0).
std::string model_text(bool negative, std::string digits, int k) {
  round_half_up(digits, k, 16);
  round_half_up(digits, k, 7);
  const int n = static_cast<int>(digits.size());
  const int e = k - n;  // the power of ten of the last digit
  const int p = k;      // digits before the point
  std::string text(1, negative ? '-' : ' ');
  if (e >= -7 && p <= 7) {
    if (e >= 0) {
      text += digits + std::string(static_cast<std::size_t>(e), '0');
    } else if (p > 0) {
      text += digits.substr(0, static_cast<std::size_t>(p)) + "." +
              digits.substr(static_cast<std::size_t>(p));
    } else {
      text += "." + std::string(static_cast<std::size_t>(-p), '0') + digits;
    }
  } else {
    text += digits.substr(0, 1);
    if (n > 1) text += "." + digits.substr(1);
    const int x = p - 1;
    char exponent[8];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    text += exponent;
  }
  return text;
}

std::string model_float(float value) {
  if (value == 0.0f) return " 0";
  // glibc writes the exact decimal value when asked for enough digits; a
  // float has at most 105 significant ones.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.120e", std::fabs(static_cast<double>(value)));
  std::string text = buf;
  const std::size_t e_at = text.find('e');
  std::string digits = text.substr(0, 1) + text.substr(2, e_at - 2);
  const int k = std::atoi(text.c_str() + e_at + 1) + 1;
  return model_text(std::signbit(value), digits, k);
}

std::string model_count(std::int64_t value) {
  if (value == 0) return " 0";
  const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  return model_text(value < 0, digits, static_cast<int>(digits.size()));
}

void check_form(const std::string& text, float value) {
  expect_true("length 2 to 13", text.size() >= 2 && text.size() <= 13);
  expect_true("sign character", text[0] == (std::signbit(value) && value != 0.0f ? '-' : ' '));
  std::size_t digits = 0;
  for (std::size_t i = 1; i < text.size() && text[i] != 'E'; ++i)
    digits += text[i] >= '0' && text[i] <= '9';
  expect_true("at most seven digits", digits >= 1 && digits <= 7);
  // Back to a number: within half a unit of the seventh digit, and a hair
  // more for the first rounding at the sixteenth.
  const double read_back = std::strtod(text.c_str(), nullptr);
  const double exact = static_cast<double>(value);
  expect_true("reads back within its digits",
              std::fabs(read_back - exact) <= 5.0000001e-7 * std::fabs(exact));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_model::prepare_target();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talquin;
  std::uint8_t bytes[12] = {};
  std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
  std::uint32_t bits;
  std::int64_t count;
  std::memcpy(&bits, bytes, 4);
  std::memcpy(&count, bytes + 4, 8);

  float value;
  std::memcpy(&value, &bits, 4);
  if (std::isfinite(value)) {
    const std::string text = number_text(value);
    expect_same("number_text(float)", text, model_float(value));
    check_form(text, value);
    // A whole float within the counts' range: the count's text is the same.
    if (value == std::trunc(value) && std::fabs(value) < 9.2e18f) {
      expect_same("number_text of a whole float as a count", number_text(static_cast<Count>(value)),
                  text);
    }
  }

  const std::string count_text = number_text(static_cast<Count>(count));
  expect_same("number_text(Count)", count_text, model_count(count));
  const float as_float = static_cast<float>(count);
  if (std::fabs(as_float) < 9.2e18f && static_cast<std::int64_t>(as_float) == count) {
    expect_same("number_text of an exact count as a float", number_text(as_float), count_text);
  }
  return 0;
}
