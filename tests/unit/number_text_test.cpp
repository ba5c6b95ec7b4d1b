#include "textio/number_text.hpp"

#include "platform/screen.hpp"
#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace talquin {
namespace {

struct FloatCase {
  float value;
  const char* text;
};

// Fractions are written as float literals, so each is the float nearest to
// the written decimal.
TEST(NumberText, FloatTable) {
  const FloatCase cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {5.0f, " 5"},
      {9999.0f, " 9999"},
      {10000.0f, " 10000"},
      {100000.0f, " 100000"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {16777216.0f, " 1.677722E+07"},
      {12345675.0f, " 1.234568E+07"},
      {12345674.0f, " 1.234567E+07"},
      {1234567.5f, " 1234568"},
      {99999997952.0f, " 1E+11"},
      {-1.0f, "-1"},
      {-1234567.0f, "-1234567"},
      {-16777216.0f, "-1.677722E+07"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {12.5f, " 12.5"},
      {123456.7f, " 123456.7"},
      {0.1f, " .1"},
      {0.001f, " .001"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00000001f, " 1E-08"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {2.0f / 3.0f, " .6666667"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-std::numeric_limits<float>::max(), "-3.402823E+38"},
      {-std::numeric_limits<float>::denorm_min(), "-1.401298E-45"},
      // Beyond the basic table: carries that change the notation or the
      // number of digits before the point.
      {999999.97f, " 1000000"},                   // 999999.96875: carry, still plain
      {0.000000099999999f, " .0000001"},          // 9.9999999e-8 carries up to e = -7
      {std::nextafter(1.0f, 0.0f), " .9999999"},  // 0.99999994: eighth digit 4
      {16777215.0f, " 1.677722E+07"},
      {1e38f, " 1E+38"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {100.0f, " 100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
  }
}

struct CountCase {
  Count value;
  const char* text;
};

TEST(NumberText, CountTable) {
  const CountCase cases[] = {
      {0, " 0"},
      {1, " 1"},
      {-1, "-1"},
      {9999999, " 9999999"},
      {-9999999, "-9999999"},
      {10000000, " 1E+07"},
      {16777216, " 1.677722E+07"},
      {16777217, " 1.677722E+07"},
      {-16777217, "-1.677722E+07"},
      {99999994, " 9.999999E+07"},
      {99999995, " 1E+08"},
      {123456789012, " 1.234568E+11"},
      {1000000000000000000, " 1E+18"},
      // Seventeen digits: the seventh-digit rounding works on the digits
      // already rounded at the sixteenth, so ...74999999999 rounds up.
      {12345674999999999, " 1.234568E+16"},
      {12345674999999994, " 1.234567E+16"},
      {std::numeric_limits<Count>::max(), " 9.223372E+18"},
      {std::numeric_limits<Count>::min(), "-9.223372E+18"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.text) << "count " << c.value;
  }
}

// A float holds every whole number up to 2^24 and every power of two
// exactly; there both forms must give the same text.
TEST(NumberText, FloatAndCountAgreeOnWholeNumbers) {
  for (Count x = 0; x <= (Count{1} << 24); x += 97) {
    const Text text = number_text(x);
    ASSERT_EQ(number_text(static_cast<float>(x)), text) << x;
    ASSERT_EQ(number_text(static_cast<float>(-x)), number_text(-x)) << x;
    ASSERT_GE(text.size(), 2u);
    ASSERT_LE(text.size(), 13u);
  }
  for (int i = 0; i < 63; ++i) {
    const Count x = Count{1} << i;
    EXPECT_EQ(number_text(std::ldexp(1.0f, i)), number_text(x)) << "2^" << i;
  }
  EXPECT_EQ(number_text(-std::ldexp(1.0f, 63)), number_text(std::numeric_limits<Count>::min()));
}

// Reads a text back and checks that it is the float's exact value rounded to
// seven significant digits, in the byte form the text allows.
void expect_rounded_form(float value, const Text& text) {
  ASSERT_GE(text.size(), 2u) << value;
  ASSERT_LE(text.size(), 13u) << value;
  ASSERT_TRUE(text[0] == ' ' || text[0] == '-') << value;
  ASSERT_EQ(text[0] == '-', std::signbit(value) && value != 0.0f) << value;

  const std::string body = text.substr(1);
  const auto e_at = body.find('E');
  const std::string mantissa = body.substr(0, e_at);
  int digit_count = 0;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') ++digit_count;
  }
  EXPECT_FALSE(mantissa.size() > 1 && mantissa[0] == '0') << text;
  if (mantissa.find('.') != std::string::npos) {
    EXPECT_NE(mantissa.back(), '0') << text;
  }
  if (e_at != std::string::npos) {
    EXPECT_EQ(body.size() - e_at, 4u) << text;
    EXPECT_LE(digit_count, 7) << text;
  } else {
    EXPECT_LE(text.size(), 9u) << text;
  }

  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  ASSERT_EQ(*end, '\0') << text;
  const double exact = std::fabs(static_cast<double>(value));
  const double shown = std::fabs(read);
  if (exact == 0.0) {
    EXPECT_EQ(shown, 0.0);
    return;
  }
  // Half a unit of the seventh significant digit of the shown value.
  const double unit = std::pow(10.0, std::floor(std::log10(shown)) - 6);
  EXPECT_LE(std::fabs(shown - exact), 0.5 * unit * (1 + 1e-6)) << value << " gave " << text;
}

TEST(NumberText, SweepOverSinglePrecisionValues) {
  for (std::uint32_t bits = 0; bits < 0x7F800000u; bits += 10007) {
    const float value = std::bit_cast<float>(bits);
    const Text text = number_text(value);
    expect_rounded_form(value, text);
    if (value != 0.0f) {
      ASSERT_EQ(number_text(-value), "-" + text.substr(1)) << value;
    }
  }
  for (int i = -149; i <= 127; ++i) {
    const float value = std::ldexp(1.0f, i);
    expect_rounded_form(value, number_text(value));
    const float below = std::nextafter(value, 0.0f);
    expect_rounded_form(below, number_text(below));
  }
}

// On the redirected console path, as bytes on standard output: the screen
// path would write its escape sequences into the test's log.
TEST(NumberText, PrintedItemIsTheTextAndOneBlank) {
  set_redirection(true, true);
  learn_screen();
  print_text("", ItemEnding::EndLine);
  ASSERT_EQ(console_column(), 0);
  print_number(-1, ItemEnding::StayOnLine);
  EXPECT_EQ(console_column(), 3);  // "-1 "
  print_number(10000000, ItemEnding::EndLine);
  EXPECT_EQ(console_column(), 0);
}

}  // namespace
}  // namespace talquin
