// Counts are exact whole numbers: a table of more than 16,777,216 lines has
// every one of its records checked and written.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness/tool_run.hpp"

TEST(Counts, EveryRecordOfATableBeyondSixteenMillionLines) {
  Workdir dir;
  const long records = 16777216 + 3;  // the header makes one line more
  std::string table = "x\r\n";
  table.reserve(static_cast<std::size_t>(records) * 2 + 8);
  for (long i = 0; i < records; ++i) table += "\r\n";
  dir.write(kInput, table);

  ToolResult result = dir.run({"x=y"});  // an empty field is not y: all pass
  ASSERT_EQ(result.status, 0) << visible(result.out.substr(0, 2000));
  EXPECT_NE(result.out.find("A sum of 1.677722E+07 lines.\r\n"), std::string::npos);
  EXPECT_NE(result.out.find("Read: 1.677722E+07 lines.\r\nNot found: 0 lines.\r\n"),
            std::string::npos);
  EXPECT_EQ(dir.read(kKept), table);  // the header and every record
  EXPECT_EQ(dir.read(kRejected), "");
}
