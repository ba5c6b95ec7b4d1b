/*
 * Checks the date and time texts, first from fixed clock readings with known results, then from
 * the local clock, where only the form can be foretold.
 */
#include <gtest/gtest.h>

#include "textio/time_stamp.hpp"

using namespace talquin;

TEST(TimeStamp, DateText) {
  EXPECT_EQ(date_text(ClockReading{2007, 7, 18, 0, 0, 0, 0}), "07-18-2007");
  EXPECT_EQ(date_text(ClockReading{2010, 1, 5, 0, 0, 0, 0}), "01-05-2010");
  EXPECT_EQ(date_text(ClockReading{1999, 12, 31, 0, 0, 0, 0}), "12-31-1999");
  EXPECT_EQ(date_text(ClockReading{2000, 1, 1, 0, 0, 0, 0}), "01-01-2000");
  EXPECT_EQ(date_text(ClockReading{2100, 3, 9, 0, 0, 0, 0}), "03-09-2100");
}

// From 50 hundredths on, the second goes up and carries into minute and hour: 9:59:59.75 gives
// 10:00:00. The hour does not wrap at midnight, so 23:59:59.50 gives 24:00:00.
TEST(TimeStamp, TimeTextRoundsToTheSecond) {
  struct Case {
    int h, m, s, hundredths;
    const char* expected;
  } cases[] = {
      {14, 5, 8, 49, "14:05:08"},   {14, 5, 8, 50, "14:05:09"},   {9, 59, 59, 75, "10:00:00"},
      {23, 59, 59, 50, "24:00:00"}, {23, 59, 59, 49, "23:59:59"}, {0, 0, 0, 0, "00:00:00"},
      {12, 30, 59, 99, "12:31:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(time_text(ClockReading{2026, 1, 1, c.h, c.m, c.s, c.hundredths}), c.expected);
  }
}

TEST(TimeStamp, LocalClockGivesWellFormedTexts) {
  Text date = date_text();
  Text time = time_text();
  // The lengths are asserted first, so that the indexing below stays inside the texts.
  ASSERT_EQ(date.size(), 10u);
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(time[5], ':');
}
