// The join of the stretches, on the test's one thread, against what a line
// is: every line-rule case, and every pair of them, cut into stretches of
// every size from one byte on; each stretch's body scanned as a worker
// scans it, then the stretches joined in order. The lines that come out,
// the ones the join cut and the bodies' in their order, are the case's,
// each with its count of separators.
#include "checker/stretch_join.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "expected/line_rule_cases.hpp"

using namespace talquin;

namespace {

std::size_t separators_in(const std::string& line) {
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), ';'));
}

// The pass of the test: it keeps the lines in the order the join hands
// them over, a body's when it is taken.
class LineList final : public StretchWork {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> body;  // the lines of the stretch's body, as its scan found them

  void scan(Stretch&, unsigned, const StretchTurn&) override {}
  void seen(const Stretch&) override {}
  bool line(unsigned, TextView line, Count separators) override {
    lines.emplace_back(line);
    EXPECT_EQ(static_cast<std::size_t>(separators), separators_in(lines.back()));
    return true;
  }
  bool stretch_joined(Stretch&, unsigned, bool with_body) override {
    if (with_body) lines.insert(lines.end(), body.begin(), body.end());
    return true;
  }
  [[noreturn]] void line_too_long() override {
    ADD_FAILURE() << "a line too long";
    throw std::runtime_error("a line too long");
  }
};

// A body's lines, as a worker's scan hands them over.
struct BodyLines {
  std::vector<std::string>& lines;
  std::string line;

  void begin_body(std::size_t) {}
  void add_run(const char* run, std::size_t length) { line.append(run, length); }
  bool end(const CutStep& step) {
    EXPECT_EQ(step.counted, separators_in(line));
    lines.push_back(line);
    line.clear();
    return true;
  }
};

// The table stays as it is: a test's stretches are views of its bytes.
class TableBytes final : public TableReading {
 public:
  bool unchanged() const override { return true; }
};

// The lines that stretches of `size` bytes give for `bytes`.
std::vector<std::string> joined_lines(const std::string& bytes, std::size_t size) {
  LineList work;
  TableBytes table;
  StretchJoin join(work, table, ReadingPlace{});
  join.reserve();
  const std::size_t past_end = (bytes.size() + size - 1) / size;
  for (std::size_t number = 0; number <= past_end && !join.data_ended(); ++number) {
    Stretch stretch;
    stretch.number = static_cast<std::int64_t>(number);
    stretch.offset = number * size;
    stretch.filled = number < past_end ? std::min(size, bytes.size() - number * size) : 0;
    stretch.bytes = bytes.data() + stretch.offset;
    work.body.clear();
    if (stretch.filled > 0) {
      BodyLines body{work.body, {}};
      scan_stretch<true>(stretch, ';', body);
    }
    EXPECT_TRUE(join.join(stretch, 0)) << "stretch " << number;
  }
  return work.lines;
}

void expect_lines(const std::string& bytes, const std::vector<std::string>& lines) {
  for (std::size_t size = 1; size <= bytes.size() + 1; ++size) {
    EXPECT_EQ(joined_lines(bytes, size), lines) << "stretches of " << size << " bytes";
  }
}

TEST(StretchJoin, EveryLineRuleCaseAtEveryStretchSize) {
  for (const LineRuleCase& c : line_rule_cases()) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    expect_lines(c.bytes, c.lines);
  }
}

// Two cases one after the other: the second begins where the first's last
// line ended (a last line without a line end runs on into the next case's
// first one, so only cases that end a line are put first).
TEST(StretchJoin, EveryPairOfCasesAtEveryStretchSize) {
  const std::vector<LineRuleCase> cases = line_rule_cases();
  for (const LineRuleCase& first : cases) {
    if (first.bytes.empty() || first.bytes.back() != '\n' || first.lines.empty()) continue;
    if (first.bytes.find('\x1a') != std::string::npos) continue;
    // A CR LF at the end that ends a line (no LF run before the CR): the
    // next case's bytes begin a line of their own.
    const std::size_t n = first.bytes.size();
    if (n < 2 || first.bytes[n - 2] != '\r' || (n >= 3 && first.bytes[n - 3] == '\n')) continue;
    for (const LineRuleCase& second : cases) {
      if (second.bytes.size() > 40) continue;
      SCOPED_TRACE(::testing::PrintToString(first.bytes + second.bytes));
      std::vector<std::string> lines = first.lines;
      lines.insert(lines.end(), second.lines.begin(), second.lines.end());
      expect_lines(first.bytes + second.bytes, lines);
    }
  }
}

}  // namespace
