/*
 * Pins down the text functions and the preparation of the command text at their edges. Positions
 * count from 1, with 0 for nothing found, and a part longer than its text gives what is there.
 * Calls outside the permitted range end the process, so they stand in death tests of their own.
 * The last test runs the command text's whole path, from the argument array through the joined
 * tail to the prepared text.
 */
#include <gtest/gtest.h>

#include "harness/failure_expect.hpp"
#include "textio/command_text.hpp"
#include "textio/text.hpp"

using namespace talquin;

// An empty sought text is found at 1, except in an empty text, where the answer is 0. Of
// overlapping matches the first counts: "aa" in "aaa" gives 1.
TEST(Text, FindTextEdges) {
  struct Case {
    const char* s;
    const char* t;
    int expected;
  } cases[] = {
      {"abc", "", 1},   {"", "", 0},     {"", "a", 0},    {"abc", "abcd", 0}, {"abcb", "b", 2},
      {"aaa", "aa", 1}, {"abc", "B", 0}, {"abc", "c", 3}, {"a;b", ";", 2},    {"abc", "abc", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_text(c.s, c.t), c.expected) << c.s << " / " << c.t;
  }
}

TEST(Text, FindTextComparesEveryByteValue) {
  // The length is given because a string built from the bare literal would end at the NUL.
  std::string s("a\0b\xFF", 4);
  EXPECT_EQ(find_text(s, std::string("\0b", 2)), 2);
  EXPECT_EQ(find_text(s, "\xFF"), 4);
}

TEST(Text, PartsAtTheirEdges) {
  EXPECT_EQ(left_part("abc", 5), "abc");
  EXPECT_EQ(left_part("abc", 0), "");
  EXPECT_EQ(left_part("abc", 2), "ab");
  EXPECT_EQ(right_part("abc", 2), "bc");
  EXPECT_EQ(right_part("abc", 5), "abc");
  EXPECT_EQ(right_part("", 1), "");
  EXPECT_EQ(left_part("", 1), "");
  EXPECT_EQ(mid_part("abc", 2, 1), "b");
  // 3 + 32767 = 32770 lies above the highest position, 32767, yet the one byte left comes back.
  EXPECT_EQ(mid_part("abc", 3, 32767), "c");
  EXPECT_EQ(mid_part("abc", 4, 32767), "");
  EXPECT_EQ(mid_part("abc", 9, 1), "");
  EXPECT_EQ(mid_part("abc", 1, 0), "");
  EXPECT_EQ(mid_part("abc", 1, 32767), "abc");
}

TEST(Text, CaseAndBlanks) {
  // The literal is split because B and C are hex digits and would otherwise run on into the
  // escape.
  EXPECT_EQ(lower_case("\x8E"
                       "BC"),
            "\x8E"
            "bc");  // the umlaut stays a capital
  // The characters @, [, ` and { are the direct neighbours of A-Z and a-z, so a range one too wide
  // shows here.
  EXPECT_EQ(lower_case("AZaz@[`{"), "azaz@[`{");
  EXPECT_EQ(lower_case(""), "");
  EXPECT_EQ(trim_blanks("\tx\t"), "\tx\t");
  EXPECT_EQ(trim_blanks(" x y "), "x y");
  EXPECT_EQ(trim_blanks("   "), "");
  EXPECT_EQ(trim_blanks(""), "");
  EXPECT_FALSE(same_text("a", "a "));
  EXPECT_TRUE(same_text("", ""));
  EXPECT_FALSE(same_text("abc", "ABC"));
}

TEST(Text, JoinUpToTheLongestText) {
  // 16383 + 16384 = 32767 bytes, the longest text that can be joined.
  std::string half(16383, 'x');
  EXPECT_EQ(join_text(half, half + "y").size(), 32767u);
  EXPECT_EQ(text_length(join_text(half, half + "y")), 32767);
}

TEST(Text, ToPosition) {
  EXPECT_EQ(to_position(Count{32767}), 32767);
  EXPECT_EQ(to_position(Count{-32768}), -32768);
}

// The failures end the run with the report of their error number.
TEST(TextDeathTest, BadCallsAreError5) {
  // Twice 16384 is 32768, one byte more than a text may hold.
  std::string half(16384, 'x');
  EXPECT_FAILURE(join_text(half, half), "Unzul.ssiger Funktionsaufruf in Zeile");
  EXPECT_FAILURE(left_part("abc", -1), "Unzul.ssiger Funktionsaufruf");
  EXPECT_FAILURE(right_part("abc", -1), "Unzul.ssiger Funktionsaufruf");
  EXPECT_FAILURE(mid_part("abc", 0, 1), "Unzul.ssiger Funktionsaufruf");
  EXPECT_FAILURE(mid_part("abc", 1, -1), "Unzul.ssiger Funktionsaufruf");
}

TEST(TextDeathTest, PositionOutOfRangeIsError6) {
  EXPECT_FAILURE(to_position(Count{32768}), "berlauf in Zeile");
  EXPECT_FAILURE(to_position(Count{-32769}), "berlauf");
}

TEST(CommandText, PreparedFromTheTail) {
  struct Case {
    std::string tail;
    std::string expected;
  } cases[] = {
      {" name=Bonn /q\r", "NAME=BONN /Q"},
      {"    ", ""},
      {"", ""},
      {"\tname", "\tNAME"},      // a tab is no blank
      {"ab\0cd", "AB"},          // up to the first NUL ...
      {"ab\rcd", "AB"},          // ... or CR
      {"k\x94ln ", "K\x94LN "},  // only a-z are raised; blanks at the end stay
  };
  // The literal in the table ends at its NUL, so the full five bytes are set here. The index
  // depends on the order of the rows.
  cases[4].tail = std::string("ab\0cd", 5);
  for (const Case& c : cases) {
    EXPECT_EQ(prepare_command_text(c.tail), c.expected) << c.tail;
  }
}

TEST(CommandText, ArgumentsJoinedWithOneBlank) {
  // The program's name in the first element is left out of the tail.
  char a0[] = "talquin", a1[] = "city==bonn", a2[] = "/q";
  char* argv[] = {a0, a1, a2, nullptr};
  EXPECT_EQ(command_tail(3, argv), "city==bonn /q");
  EXPECT_EQ(prepare_command_text(command_tail(3, argv)), "CITY==BONN /Q");
}
